"""The command bridge from a real page: every command answers an own page,
and nothing else gets through."""
import json
import subprocess

import pytest
from harness.agent import Agent, wait_for

RAW_POST = (
    "const done = arguments[arguments.length - 1];"
    "window.webkit.messageHandlers.kelvo.postMessage(arguments[0])"
    ".then(r => done({reply: r}), e => done({refused: e && e.message}));"
)


@pytest.fixture
def ready(agent: Agent):
    wait_for(agent.owner)
    wait_for(lambda: agent.driver.execute_script("return !!window.__kelvo"), what="bridge in the page")
    return agent


def test_own_page_reaches_every_command(ready: Agent):
    a = ready
    assert a.invoke("keychain_get", {"account": "e2e"}) == {"ok": None}
    assert a.invoke("keychain_set", {"account": "e2e", "secret": "s3cr\u00e9t "}) == {"ok": None}
    assert a.invoke("keychain_get", {"account": "e2e"}) == {"ok": "s3cr\u00e9t "}
    stored = subprocess.run(["secret-tool", "lookup", "service", "com.norrel.kelvo-time", "account", "e2e"],
                            capture_output=True, text=True).stdout
    assert stored == "s3cr\u00e9t "
    assert a.invoke("keychain_delete", {"account": "e2e"}) == {"ok": None}
    assert a.invoke("keychain_get", {"account": "e2e"}) == {"ok": None}

    first = a.invoke("outbox_enqueue", {"kind": "attendance_punch", "payload": '{"type":"in"}',
                                        "idempotencyKey": "attendance_punch-1"})["ok"]
    assert isinstance(first, int) and first > 0
    assert a.invoke("outbox_count") == {"ok": 1}
    assert a.invoke("outbox_increment_attempts", {"id": first}) == {"ok": None}
    assert a.invoke("outbox_list_pending") == {"ok": [
        {"id": first, "kind": "attendance_punch", "payload": '{"type":"in"}',
         "idempotency_key": "attendance_punch-1", "attempts": 1}]}
    assert a.invoke("outbox_remove", {"id": first}) == {"ok": None}
    assert a.invoke("outbox_count") == {"ok": 0}

    assert a.invoke("get_platform") == {"ok": "linux"}
    idle = a.invoke("get_system_idle_seconds")["ok"]
    assert isinstance(idle, int) and idle >= 0
    app = a.invoke("get_foreground_app_name")["ok"]
    assert app is None or (isinstance(app, str) and 1 <= len(app) <= 128)

    assert a.invoke("set_tray_tooltip", {"tooltip": "Demo \u00b7 In"}) == {"ok": None}
    assert a.tray_property("Title") == "Demo \u00b7 In"
    assert a.tray_property("XAyatanaLabel") == "Demo \u00b7 In"


def test_idle_readings_stay_live_on_the_kept_x_connection(ready: Agent):
    """The X readings share one connection kept open: each reading is still
    the server's current value, also after a front-window read on it."""
    a = ready
    subprocess.run(["xdotool", "mousemove", "10", "10"], check=True)
    first = a.invoke("get_system_idle_seconds")["ok"]
    # Readings are whole seconds; nothing else gives input to this X server.
    wait_for(lambda: a.invoke("get_system_idle_seconds")["ok"] >= first + 2, timeout=10, what="idle time growing")
    a.invoke("get_foreground_app_name")
    subprocess.run(["xdotool", "mousemove", "200", "200"], check=True)
    assert a.invoke("get_system_idle_seconds")["ok"] <= 1


def test_errors_are_plain_strings(ready: Agent):
    a = ready
    assert a.invoke("Get_platform") == {"error": "Command Get_platform not found"}
    assert a.invoke("outbox_remove", {"id": 2.5})["error"].startswith("invalid args `id` for command `outbox_remove`")
    assert a.invoke("outbox_enqueue", {"kind": "k", "payload": "p", "idempotency_key": "x"}) == {
        "error": "invalid args `idempotencyKey` for command `outbox_enqueue`: "
                 "command outbox_enqueue missing required key idempotencyKey"}


def test_framework_refuses_what_the_table_does_not_allow(ready: Agent):
    a = ready
    closed = a.invoke("plugin:window|close", {"label": "main"})
    assert closed == {"error": "window|close not allowed: the operation is not in the window's permission table"}
    assert a.invoke("plugin:window|get_all_windows") == {"ok": ["main"]}
    for url in ("file:///etc/passwd", "javascript:alert(1)", "smb://host/share"):
        refused = a.invoke("plugin:opener|open_url", {"url": url})
        assert "outside the opener's URL scope" in refused["error"], url


def test_calls_without_this_launchs_key_are_refused(ready: Agent):
    a = ready
    for message in ({"cmd": "get_platform", "args": {}},
                    {"key": "0" * 64, "cmd": "keychain_get", "args": {"account": "refresh_token"}},
                    {"key": None, "cmd": "plugin:window|show", "args": {"label": "main"}}):
        reply = a.driver.execute_async_script(RAW_POST, message)
        assert reply == {"refused": "refused: the call does not carry this launch's bridge key"}


def test_a_frame_of_another_origin_cannot_call(ready: Agent):
    a = ready
    a.invoke("keychain_set", {"account": "frame-probe", "secret": "top"})
    # A sandboxed frame has an opaque origin: another origin inside our page.
    result = a.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const frame = document.createElement('iframe');
        frame.setAttribute('sandbox', 'allow-scripts');
        frame.srcdoc = `<script>
          const report = (r) => parent.postMessage(JSON.stringify(r), '*');
          let parentBridge;
          try { parentBridge = typeof parent.__kelvo; } catch (e) { parentBridge = 'blocked'; }
          const own = typeof window.__kelvo;
          const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvo;
          if (!h) report({parentBridge, own, handler: 'absent'});
          else h.postMessage({cmd: 'keychain_get', args: {account: 'frame-probe'}})
                .then(r => report({parentBridge, own, reply: r}), e => report({parentBridge, own, thrown: String(e)}));
        <\\/script>`;
        window.addEventListener('message', (e) => done(JSON.parse(e.data)), {once: true});
        document.body.appendChild(frame);
    """)
    assert result["parentBridge"] == "blocked"
    assert result["own"] == "undefined"
    assert "top" not in json.dumps(result)
    # A refusal rejects the call; any value would mean the frame got through.
    assert "reply" not in result
    if "thrown" in result:
        assert "refused" in result["thrown"]


def test_navigation_away_from_own_pages_is_refused(ready: Agent, devserver):
    a = ready
    before = a.driver.current_url
    a.driver.execute_script(f"location.href = 'http://127.0.0.1:{devserver.port}/control/requests';")
    a.driver.execute_script("location.href = 'data:text/html,<h1>x</h1>';")
    wait_for(lambda: a.driver.execute_script("return !!window.__kelvo"))
    assert a.driver.current_url == before
    assert a.invoke("get_platform") == {"ok": "linux"}
