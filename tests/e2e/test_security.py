"""Security cases from the real binary: nothing but our own pages reaches
native code, tokens live only in the keyring, and garbage from the API
neither crashes the agent nor loses a punch."""
import os

import pytest
from harness.agent import Agent, wait_for
from harness.dashboard_steps import button_state, has_button, card_text, clock_badge, press, start_timer
from harness.pages import (open_window, click, register_device, sign_in, wait_dashboard, wait_text, WELCOME, page_text, applied,
                   requests_to)
from security_support import LoggedAgent, app_dirs, keyring_secret, random_key, secret_hits

RAW_POST = (
    "const done = arguments[arguments.length - 1];"
    "window.webkit.messageHandlers.kelvo.postMessage(arguments[0])"
    ".then(r => done({reply: r}), e => done({refused: e && e.message}));"
)
NOT_OWN_PAGE = {"refused": "refused: the calling page is not one of the application's own pages"}
NOT_THIS_KEY = {"refused": "refused: the call does not carry this launch's bridge key"}


@pytest.fixture
def ready(agent: Agent):
    wait_for(agent.owner)
    wait_for(lambda: agent.driver.execute_script("return !!window.__kelvo"), what="bridge in the page")
    return agent


def still_own_page(a: Agent, before):
    assert a.driver.current_url == before
    assert a.driver.execute_script("return typeof window.__kelvo") == "object"
    assert a.invoke("get_platform") == {"ok": "linux"}
    assert a.invoke("plugin:window|get_all_windows") == {"ok": ["main"]}


# --- bridge ---

@pytest.mark.parametrize("url", ["kelvo-app://localhost.evil/index.html", "kelvo-app://evil/index.html",
                                 "kelvo-app://localhost:8080/index.html", "kelvo-app://user@localhost/index.html"])
def test_lookalike_origins_never_become_the_page(ready: Agent, url):
    a = ready
    before = a.driver.current_url
    opened = a.driver.execute_script("const w = window.open(arguments[0]); location.href = arguments[0]; return !!w;",
                                     url)
    assert opened is False
    # Let the refused navigation (or a wrongly accepted one) run its course.
    a.driver.execute_async_script("const d = arguments[arguments.length - 1]; setTimeout(d, 1500);")
    still_own_page(a, before)


def test_about_blank_top_page_gets_only_refusals(ready: Agent):
    a = ready
    a.driver.execute_script("location.href = 'about:blank';")
    wait_for(lambda: a.driver.current_url == "about:blank", what="top page about:blank")
    assert a.driver.execute_script("return typeof window.__kelvo") == "undefined"
    for message in ({"key": random_key(), "cmd": "get_platform", "args": {}},
                    {"cmd": "keychain_get", "args": {"account": "refresh_token"}},
                    {"key": random_key(), "cmd": "plugin:window|show", "args": {"label": "main"}}):
        assert a.driver.execute_async_script(RAW_POST, message) == NOT_OWN_PAGE


def test_frame_of_a_real_outside_origin_is_not_loaded_and_cannot_call(ready: Agent, devserver):
    a = ready
    probe = f"http://127.0.0.1:{devserver.port}/api/v1/frame-probe"
    result = a.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const frame = document.createElement('iframe');
        frame.src = arguments[0];
        document.body.appendChild(frame);
        setTimeout(() => {
          let where;
          try { where = frame.contentWindow.location.href; } catch (e) { where = 'cross-origin'; }
          const h = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.kelvo;
          if (where === 'cross-origin' || !h) return done({where});
          h.postMessage({cmd: 'get_platform', args: {}}).then(r => done({where, reply: r}),
                                                              e => done({where, thrown: String(e)}));
        }, 2000);
    """, probe)
    # The frame's navigation was refused: it stays an empty frame of our own
    # origin, and the outside server never saw the request.
    assert result["where"] == "about:blank"
    assert not [r for r in devserver.control("GET", "/requests")["requests"] if r["path"].endswith("frame-probe")]
    assert "reply" not in result


def test_window_open_of_an_outside_url_creates_no_window(ready: Agent, devserver):
    a = ready
    before = a.driver.current_url
    for url in (f"http://127.0.0.1:{devserver.port}/api/v1/open-probe", "https://example.invalid/",
                "data:text/html,<script>1</script>"):
        assert a.driver.execute_script("return window.open(arguments[0], '_blank') === null", url)
    a.driver.execute_async_script("const d = arguments[arguments.length - 1]; setTimeout(d, 1000);")
    assert len(a.driver.window_handles) == 1
    assert not [r for r in devserver.control("GET", "/requests")["requests"] if r["path"].endswith("open-probe")]
    still_own_page(a, before)


def test_a_key_not_of_this_launch_is_refused(ready: Agent):
    a = ready
    key = random_key()
    for cmd, args in (("get_platform", {}), ("keychain_get", {"account": "refresh_token"}),
                      ("outbox_count", {}), ("plugin:window|show", {"label": "main"}),
                      ("plugin:window|get_all_windows", {}), ("plugin:opener|open_url", {"url": "https://example.com/"})):
        for message in ({"key": key, "cmd": cmd, "args": args}, {"key": key.upper(), "cmd": cmd, "args": args}):
            assert a.driver.execute_async_script(RAW_POST, message) == NOT_THIS_KEY, message


# --- secrets ---

def sign_out(a: Agent):
    click(a, "Sign out")
    wait_for(lambda: a.driver.execute_script(
        "const b = [...document.querySelectorAll('[role=dialog] button')].find(b => b.textContent.trim() === 'Sign out');"
        "if (b) b.click(); return !!b;"), what="sign-out confirmation")
    wait_text(a, WELCOME)


def test_tokens_never_leave_the_keyring(devserver, tmp_path):
    """Refresh tokens are read from the keyring at every stage; access tokens
    (which the devserver log redacts) are caught by their JWT shape."""
    log = str(tmp_path / "agent-output.log")
    seen = []
    a = LoggedAgent(log)
    try:
        open_window(a)
        sign_in(a)
        register_device(a)
        wait_dashboard(a)
        seen.append(wait_for(lambda: keyring_secret("refresh_token"), what="refresh token in the keyring"))
        # Forced refresh: every access token expires, the next call refreshes.
        # (The dashboard's status poll meets the 401 and refreshes; a punch's
        # idempotent send does not retry, so it comes after the refresh.)
        devserver.control("POST", "/expire-tokens", {})
        wait_for(lambda: keyring_secret("refresh_token") not in seen, timeout=90, what="rotated refresh token")
        click(a, "Office")
        wait_for(lambda: applied(devserver, "attendance_punch"), what="punch applied after the refresh")
        seen.append(keyring_secret("refresh_token"))
    finally:
        a.quit()
    a = LoggedAgent(log)
    try:
        open_window(a)
        wait_dashboard(a)
        current = keyring_secret("refresh_token")
        if current and current not in seen:
            seen.append(current)
        sign_out(a)
        assert keyring_secret("refresh_token") is None
    finally:
        a.quit()
    assert len(seen) >= 2
    assert os.path.getsize(log) > 0  # the output really was captured
    assert secret_hits(app_dirs() + [log], seen) == []


# --- bad input ---

HTML_502 = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>"
GARBAGE = {
    "HTML page, 502": (502, HTML_502),
    "truncated JSON, 200": (200, '{"is_punched_in": true, "punches": [{"id": "p1", "ty'),
    "huge body, 200": (200, '{"padding": "' + "x" * (6 * 1024 * 1024) + '"}'),
    "wrong types, 200": (200, {"status": 5, "is_punched_in": "yes", "punches": 7, "timer": [1], "total_minutes": {}}),
}
POLLED = ["/api/v1/attendance/today", "/api/v1/timers/active", "/api/v1/timers/today-summary"]


TIMER_START, TIMER_STOP = "/api/v1/timers/start", "/api/v1/timers/stop"


def alive(a: Agent):
    assert a.owner() is not None
    assert a.invoke("get_platform") == {"ok": "linux"}


def shows_no_garbage(a: Agent):
    text = page_text(a)
    assert "Bad Gateway" not in text and "<html" not in text.lower() and "xxxxxxxx" not in text
    assert "is_punched_in" not in text and '"punches"' not in text, "an answer body reached the screen"


def sent(devserver, path):
    wait_for(lambda: requests_to(devserver, "POST", path), what=f"POST {path} reached the server")


@pytest.mark.parametrize("case", GARBAGE)
def test_garbage_answers_neither_crash_nor_lose_an_action(agent: Agent, devserver, case):
    """The status polls and the punch, then the timer start, then the stop of a
    running timer meet the same garbage answer."""
    a = agent
    status, body = GARBAGE[case]
    refused = status >= 400
    open_window(a)
    sign_in(a)
    register_device(a)
    wait_dashboard(a)
    for path in POLLED:
        devserver.control("POST", "/fail", {"method": "GET", "path": path, "status": status, "body": body, "times": 3})
    devserver.control("POST", "/fail", {"method": "POST", "path": "/api/v1/attendance", "status": status,
                                        "body": body})
    click(a, "Office")
    sent(devserver, "/api/v1/attendance")
    a.driver.execute_async_script("const d = arguments[arguments.length - 1]; setTimeout(d, 2000);")
    alive(a)
    shows_no_garbage(a)
    if refused:
        # Refused by the server: the user is told in the catalogue's words (the punch
        # failure carries no status of its own; the markup page of a 5xx leaves
        # "Server error (502)", which the catalogue reads as a server error).
        assert "Server error" in card_text(a, "attendance-title")
    punched = applied(devserver, "attendance_punch")
    queued = a.invoke("outbox_count")["ok"]
    shown = "Server error" in card_text(a, "attendance-title")
    # The punch was applied, waits in the outbox, or its failure is on screen
    # (a 200 from the fault injector is an answer without application: the
    # server claims success, so there is nothing the agent could keep).
    assert punched or queued or shown or status == 200

    # The timer start: once it has settled the start form is usable again.
    devserver.control("POST", "/fail", {"method": "POST", "path": TIMER_START, "status": status, "body": body})
    press(a, "Start timer")
    sent(devserver, TIMER_START)
    wait_for(lambda: button_state(a, "Start timer") is not None, what="start form usable after the start")
    alive(a)
    shows_no_garbage(a)
    if refused:
        assert "Server error" in card_text(a, "timer-title")

    # With a sane server a timer runs; then its stop meets the same answer.
    devserver.control("POST", "/reset", {})
    start_timer(a)
    devserver.control("POST", "/fail", {"method": "POST", "path": TIMER_STOP, "status": status, "body": body})
    press(a, "Stop timer")
    sent(devserver, TIMER_STOP)
    wait_for(lambda: button_state(a, "Stop timer") is not None or button_state(a, "Start timer") is not None,
             what="the stop settled")
    alive(a)
    shows_no_garbage(a)
    if refused:
        assert "Server error" in card_text(a, "timer-title")
    # Not lost: applied, queued, or the timer is still on screen with its stop
    # button, so the user can try again.
    assert (applied(devserver, "timer_stop") or a.invoke("outbox_count")["ok"]
            or button_state(a, "Stop timer") is not None)

    # Once the API is sane again the dashboard shows the server's truth, and
    # stopping again ends the one timer that was started.
    devserver.control("POST", "/reset", {})
    started = applied(devserver, "timer_start")
    assert len(started) == 1
    if not applied(devserver, "timer_stop"):
        press(a, "Stop timer")
    wait_for(lambda: has_button(a, "Start timer") and not has_button(a, "Stop timer"), timeout=30,
             what="the timer shown stopped")
    stops = applied(devserver, "timer_stop")
    assert [s["detail"]["id"] for s in stops] == [started[0]["detail"]["id"]]
    wait_for(lambda: clock_badge(a) == ("On clock" if punched else "Off clock"), timeout=60,
             what="attendance back in step with the server")
    assert a.invoke("outbox_count")["ok"] == 0
    alive(a)
