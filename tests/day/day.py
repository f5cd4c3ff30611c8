"""The day's harness: the backend with short-lived tokens, the agent and its
windows as the user meets them, and the checks that run after every step
(Day.after_step), written to the timeline."""
import os
import time

from harness.agent import Agent, Devserver, wait_for
from harness.dashboard_steps import clock_badge, press
from harness.pages import DEMO_EMAIL, WELCOME, click, open_window, refresh_grants, tray_label, wait_text
from harness.windows import switch_to_page, window_op

from observe import (agent_memory_kb, alerts, backend_state, day_actions, duplicate_keys, install_recorder,
                     read_recorder, spent_token_sends, tray_disagreement)

FIRST_NAME = "Demo"
HOME, OTHER = "kelvo-ai", "northwind-studio"
TOKEN_TTL = int(os.environ.get("KELVO_DAY_TOKEN_TTL", "120"))
PROGRESS_LIMIT_MS = 15_000
MEMORY_SLACK_KB = 10 * 1024
OFFLINE_S = 120
IDLE_PAUSED = "Timer paused \u2014 you were idle."
EXPIRED_LINK = "This sign-in link has expired or was already used. Send a new one."
SIGNED_OUT_TRAY = "Kelvo Time"
SKEWED_CLOCK = "+3h"
CLOCK_NOTICE = "Your computer's clock is off by about 3 hours."
# A flood of refresh grants is dozens a second. Two windows renewing their
# tokens stay below one a minute; retrying at their requests while the API is
# down, below one every 5 s (19 in the 150 s offline step).
REFRESH_GRANTS_PER_S = 0.2

# Checks that fail today because of faults that other open work removes:
# (step, check) -> the fault. Once a fault is gone its check passes and the
# day fails until the entry here is removed.
KNOWN_FAULTS = {}


class Backend(Devserver):
    """The reference backend on the build's port, with short-lived access tokens."""

    def __init__(self, ttl):
        super().__init__(db=f"/tmp/kelvo-day-{os.getpid()}-{time.monotonic_ns()}.sqlite", ttl=ttl)

    def policy(self, workspace=HOME, **patch):
        self.control("PUT", "/policy", {"workspace": workspace, **patch})


class Day:
    def __init__(self, backend, notifier, timeline, rng):
        self.b, self.notifier, self.t, self.rng = backend, notifier, timeline, rng
        self.agent = None
        self.expected = []          # the user's actions, in the order made, as (kind, what)
        self.requests = {}          # the backend's request log, kept across its 10 000-entry window
        self.memory_base = None
        self.idle_intervals = 0
        self.agent_env = None       # added to the agent's environment at every start (the faked clock)
        self.grants_checked = (0, time.monotonic())  # request seq and time up to which refresh grants were counted

    # --- the agent ---
    def start_agent(self, extra_args=()):
        self.agent = Agent(extra_args=extra_args, env=self.agent_env)
        open_window(self.agent)
        install_recorder(self.agent.driver)

    def main(self):
        assert switch_to_page(self.agent, "main"), "main page not reachable"
        return self.agent

    def mini(self):
        assert switch_to_page(self.agent, "mini-timer"), "mini timer page not reachable"
        return self.agent

    def outbox(self):
        reply = self.agent.invoke("outbox_count")
        assert "ok" in reply, reply
        return reply["ok"]

    def applied(self):
        return self.b.control("GET", "/applied")["applied"]

    def soft(self, name, wait):
        """Runs a wait as a check: recorded, and the day goes on either way."""
        try:
            wait()
            return self.t.check(name, True)
        except AssertionError as e:
            return self.t.check(name, False, str(e))

    def did(self, kind, what=None):
        self.expected.append((kind, what))

    def collapse(self):
        self.main()
        press(self.agent, "Collapse to compact timer bar")
        wait_for(lambda: "mini-timer" in window_op(self.agent, "get_all_windows")
                 and window_op(self.agent, "is_visible"), what="mini timer shown")
        wait_for(lambda: window_op(self.agent, "is_visible", "main") is False, what="main window hidden")

    def show_main(self):
        """From the tray, as a user does while the mini timer stays on screen."""
        self.agent.click_menu("Open Kelvo Time")
        wait_for(lambda: window_op(self.agent, "is_visible", "main"), what="main window shown")
        return self.main()

    def punch(self, label, what):
        self.main()
        press(self.agent, label)
        self.did("attendance_punch", what)

    def wait_clock(self, badge, timeout=40):
        wait_for(lambda: clock_badge(self.main()) == badge, timeout=timeout, what=f"attendance shown as {badge!r}")

    def sign_out(self):
        self.main()
        click(self.agent, "Sign out")
        wait_text(self.agent, "Sign out?")
        self.agent.driver.execute_script(
            "[...document.querySelectorAll('.dialog button')].find(b => b.innerText.trim() === 'Sign out').click()")
        wait_text(self.agent, WELCOME, timeout=30)

    # --- the checks after every step ---
    def after_step(self, shows_sign_in=False, ends_signed_out=False):
        t, a = self.t, self.main()
        seen = read_recorder(a.driver)
        if seen is None:
            t.check("page kept", False, "the main page was loaded again")
            install_recorder(a.driver)
            seen = {"signIn": 0, "longest": 0, "longestTitle": ""}
        if not shows_sign_in:
            t.check("never the sign-in screen", seen["signIn"] == 0, f"seen in {seen['signIn']} samples")
        t.check("no progress screen over 15 s", seen["longest"] <= PROGRESS_LIMIT_MS,
                f"{seen['longestTitle']!r} for {seen['longest'] / 1000:.1f} s")

        left = self._errors_left()
        t.check("no error left on screen", not left, "; ".join(left))

        if ends_signed_out:
            text = tray_label(a)
            t.check("tray shows signed out", text == SIGNED_OUT_TRAY, f"tray reads {text!r}")
        else:
            why = self._tray_wait()
            t.check("tray agrees with the backend", why is None, why or "")

        applied = self.applied()
        actions = day_actions(applied, DEMO_EMAIL)
        t.check("actions applied once, in order", actions == self.expected,
                f"applied {actions[len(self._common(actions)):]} where {self.expected[len(self._common(actions)):]} "
                f"was expected after {len(self._common(actions))} matching")
        dups = duplicate_keys(applied)
        t.check("no idempotency key applied twice", not dups, ", ".join(dups))

        for r in self.b.control("GET", "/requests")["requests"]:
            self.requests[r["seq"]] = r
        late = spent_token_sends(self.requests.values())
        t.check("no spent refresh token sent", not late, "; ".join(late[:3]))
        since_seq, since = self.grants_checked
        grants = refresh_grants(r for seq, r in self.requests.items() if seq > since_seq)
        took = time.monotonic() - since
        t.check("no flood of refresh grants", len(grants) <= 3 + took * REFRESH_GRANTS_PER_S,
                f"{len(grants)} in {took:.0f} s")
        self.grants_checked = (max(self.requests, default=0), time.monotonic())

        if self.memory_base is not None and self.agent.owner():
            now = agent_memory_kb(self.agent)
            t.check("memory within 10 MB of step 2", now - self.memory_base <= MEMORY_SLACK_KB,
                    f"{self.memory_base / 1024:.1f} MB after step 2, now {now / 1024:.1f} MB")

    def _common(self, actions):
        n = 0
        while n < min(len(actions), len(self.expected)) and actions[n] == self.expected[n]:
            n += 1
        return actions[:n]

    def _errors_left(self, timeout=40):
        """Errors on either page once a status poll has had time to clear them."""
        deadline = time.monotonic() + timeout
        while True:
            left = []
            for label in ("main", "mini-timer"):
                if switch_to_page(self.agent, label):
                    left += [f"{label}: {text}" for text in alerts(self.agent.driver)]
            self.main()
            if not left or time.monotonic() > deadline:
                return left
            time.sleep(1)

    def _tray_wait(self, timeout=45):
        deadline = time.monotonic() + timeout
        while True:
            punched_in, running = backend_state(self.applied(), DEMO_EMAIL)
            why = tray_disagreement(tray_label(self.agent), punched_in, running, FIRST_NAME)
            if why is None or time.monotonic() > deadline:
                return why
            time.sleep(1)

    # --- faults on the way ---
    def replay_fault(self):
        """What the reconnection meets: fixed, or drawn from the seed."""
        choices = [
            ("answer lost after the punch was applied",
             {"method": "POST", "path": "/api/v1/attendance", "status": 200, "after_apply": True}),
            ("500 on the stop", {"method": "POST", "path": "/api/v1/timers/stop", "status": 500}),
            ("HTML error page on the punch",
             {"method": "POST", "path": "/api/v1/attendance", "status": 502, "body": "<html><body>Bad gateway</body></html>"}),
        ]
        name, fault = self.rng.choice(choices) if self.rng else choices[0]
        self.b.control("POST", "/fail", fault)
        return name

    def on_the_way_faults(self):
        garbage_paths = ["/api/v1/timers/active", "/api/v1/attendance/today", "/api/v1/timers/today-summary",
                         "/api/v1/me"]
        slow_paths = ["/api/v1/attendance/today", "/api/v1/timers/today-summary", "/api/v1/projects/mine"]
        garbage = self.rng.choice(garbage_paths) if self.rng else garbage_paths[0]
        slow = self.rng.choice(slow_paths) if self.rng else slow_paths[0]
        self.b.control("POST", "/fail", {"method": "GET", "path": garbage, "status": 200, "times": 2,
                                         "body": "{\"timer\": [not json"})
        self.b.control("POST", "/delay", {"method": "GET", "path": slow, "ms": 6000})
        return garbage, slow


# --- the steps ---
