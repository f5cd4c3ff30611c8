"""Both windows on one sign-in, and the outbox under real faults, through the
real agent and the reference backend: the main window and the mini timer
across repeated access-token expiries without a sign-out or a spent refresh
token; an idle stop made offline applied once; a permanently refused action
that does not hold back the actions queued behind it."""
import os
import subprocess
import time

from harness.agent import DEVSERVER, Agent, Devserver, wait_for
from harness.dashboard_steps import has_button, open_main, press, set_policy, sign_in_to_dashboard, start_timer, text_present
from harness.pages import applied, tray_label
from harness.windows import collapse, switch_to_page, window_op

REFRESH = "/auth/v1/token"


class ShortTokenDevserver(Devserver):
    """The reference backend issuing access tokens that expire soon."""

    def __init__(self, ttl):
        self.port = int(os.environ.get("KELVO_DEVSERVER_PORT", "47600"))
        self.db = f"/tmp/kelvo-e2e-devserver-{os.getpid()}-{time.monotonic_ns()}.sqlite"
        self.proc = subprocess.Popen([DEVSERVER, "--port", str(self.port), "--db", self.db,
                                      "--access-token-ttl", str(ttl)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        assert "listening on" in line, f"devserver did not start: {line!r}"


def log(devserver):
    return devserver.control("GET", "/requests")["requests"]


def refreshes(devserver):
    return [r for r in log(devserver) if r["method"] == "POST" and r["path"] == REFRESH
            and r["query"].get("grant_type") == "refresh_token"]


def page_shows(agent: Agent, label, text):
    switch_to_page(agent, label)
    return text_present(agent, text)


def mini_shows_timer(agent: Agent):
    switch_to_page(agent, "mini-timer")
    return has_button(agent, "Stop") and not text_present(agent, "No active timer")


def test_both_windows_stay_signed_in_across_ten_token_expiries(agent: Agent):
    # 75 s tokens are stale (inside the 60 s margin) 15 s after issue, so both
    # windows also refresh on their own between the forced expiries.
    d = ShortTokenDevserver(ttl=75)
    try:
        set_policy(d, idleDetection={"enabled": False, "pauseTimerAfterMinutes": 60})
        open_main(agent)
        sign_in_to_dashboard(agent)
        start_timer(agent)
        collapse(agent)
        wait_for(lambda: "mini-timer" in window_op(agent, "get_all_windows") and window_op(agent, "is_visible"),
                 what="mini timer shown")
        # Both windows on screen, each with its own page and session manager.
        agent.click_menu("Open Kelvo Time")
        wait_for(lambda: window_op(agent, "is_visible", "main"), what="main window shown again")
        wait_for(lambda: mini_shows_timer(agent), timeout=20, what="mini timer shows the timer")

        for round_no in range(10):
            cut = max((r["seq"] for r in log(d)), default=0)
            d.control("POST", "/expire-tokens", {})

            def both_served():
                after = [r for r in log(d) if r["seq"] > cut and r["status"] == 200]
                # /me is polled by the main window only, /timers/active by both.
                return (any(r["path"] == "/api/v1/me" for r in after)
                        and any(r["path"] == "/api/v1/timers/active" for r in after))
            wait_for(both_served, timeout=75, interval=1, what=f"both windows served after expiry {round_no + 1}")

        sent = refreshes(d)
        assert len(sent) >= 10, f"only {len(sent)} refreshes across ten expiries"
        refused = [r for r in sent if r["status"] != 200]
        assert not refused, f"refresh refused: {refused}"
        # Where the log names the token (a short hash), none was sent again after the grace.
        uses = {}
        for r in sent:
            token = (r.get("body") or {}).get("refresh_token", "")
            if isinstance(token, str) and token.startswith("sha256:"):
                uses.setdefault(token, []).append(r["at"])
        for token, times in uses.items():
            assert len(times) <= 2, f"{token} sent {len(times)} times"

        # Still signed in everywhere: the keyring holds a token, the main window
        # its dashboard, the mini timer its running timer, the tray a true text.
        assert subprocess.run(["secret-tool", "lookup", "service", "com.norrel.kelvo-time", "account",
                               "refresh_token"], capture_output=True).stdout.strip()
        assert page_shows(agent, "main", "Stop timer")
        assert not page_shows(agent, "main", "Sign in")
        assert mini_shows_timer(agent)
        wait_for(lambda: "Timer running" in tray_label(agent), what="tray text with the running timer")
        assert tray_label(agent).startswith("Kelvo \u00b7 ")
    finally:
        d.stop()


def outbox_count(agent: Agent):
    switch_to_page(agent, "main")
    return agent.invoke("outbox_count")["ok"]


def test_an_idle_stop_made_offline_is_applied_exactly_once(backend, agent: Agent):
    set_policy(backend, activityTracking={"mode": "idle_only", "uploadIntervalSeconds": 3600},
               idleDetection={"enabled": True, "pauseTimerAfterMinutes": 1})
    open_main(agent)
    sign_in_to_dashboard(agent)
    start_timer(agent)
    # No input reaches the X server, so its idle time passes the minute; the
    # API goes away before the first check that can see it.
    backend.control("POST", "/down", {})
    try:
        wait_for(lambda: outbox_count(agent) == 1, timeout=150, interval=1, what="the idle stop queued")
        # Two more idle checks while still offline and still idle: nothing more is queued.
        time.sleep(65)
        assert outbox_count(agent) == 1
    finally:
        backend.control("POST", "/up", {})
    wait_for(lambda: applied(backend, "timer_stop"), timeout=60, interval=1, what="the stop applied")
    wait_for(lambda: outbox_count(agent) == 0, timeout=30, what="outbox drained")
    wait_for(lambda: backend.control("GET", "/activity")["idle_intervals"], timeout=60, interval=1,
             what="the idle interval uploaded")
    time.sleep(35)
    assert len(applied(backend, "timer_stop")) == 1
    stops = [r for r in log(backend) if r["path"] == "/api/v1/timers/stop" and r["method"] == "POST"]
    assert all(r["status"] in (0, 200, 201) for r in stops), stops
    assert len(backend.control("GET", "/activity")["idle_intervals"]) == 1


NOTICE_LOG = """
window.__notices = [];
new MutationObserver(() => {
  for (const el of document.querySelectorAll('.notice-toast')) {
    const text = el.textContent;
    if (window.__notices.at(-1) !== text) window.__notices.push(text);
  }
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def test_a_refused_action_is_dropped_with_one_notice_and_the_two_behind_it_apply_in_order(backend, agent: Agent):
    # Punched in with a timer running; then, offline, a stop (refused for good
    # on replay), a punch out and a punch in again, all through the screens.
    open_main(agent)
    sign_in_to_dashboard(agent)
    press(agent, "Office")
    wait_for(lambda: applied(backend, "attendance_punch"), timeout=30, what="the first punch applied")
    start_timer(agent)
    switch_to_page(agent, "main")
    agent.driver.execute_script(NOTICE_LOG)
    backend.control("POST", "/down", {})
    try:
        press(agent, "Stop timer")
        wait_for(lambda: outbox_count(agent) == 1, timeout=30, what="the stop queued")
        press(agent, "Punch out")
        wait_for(lambda: outbox_count(agent) == 2, timeout=30, what="the punch out queued")
        press(agent, "WFH")
        wait_for(lambda: outbox_count(agent) == 3, timeout=30, what="the punch in queued")
        backend.control("POST", "/fail", {"method": "POST", "path": "/api/v1/timers/stop", "status": 403,
                                          "body": {"error": "Time tracking from desktop is disabled"}})
    finally:
        backend.control("POST", "/up", {})
    wait_for(lambda: outbox_count(agent) == 0, timeout=60, interval=1, what="outbox drained")
    punches = [a["detail"] for a in applied(backend, "attendance_punch")]
    assert len(punches) == 3, punches
    assert [(p["type"], p["mode"]) for p in punches] == [("in", "office"), ("out", "office"), ("in", "wfh")], punches
    assert not applied(backend, "timer_stop")
    time.sleep(2)
    notices = agent.driver.execute_script("return window.__notices")
    refused = [n for n in notices if n.startswith("Couldn't sync the timer stop made at ")]
    assert len(refused) == 1, notices
    assert refused[0].endswith("\u2014 Time tracking from desktop is disabled"), refused
