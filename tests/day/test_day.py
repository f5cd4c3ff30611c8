"""A working day, compressed: the real kelvo-time against the reference backend
with short-lived access tokens, driven through its screens (WebDriver), its
tray (D-Bus) and the backend's control API, step after step as one user lives
it. After every step the same checks run (see Day.after_step); the timeline
and a screenshot per step land in artifacts/.

From the restart in step 5 on, the agent's wall clock runs 3 hours ahead of
the backend's (libfaketime), as on a computer without time sync: the session
comes back from the keyring, and the rest of the day (sign-out and a sign-in
link included) runs on a clock that is off. Every check compares what the
agent shows and sent with the backend's own records, never with a clock, so
each keeps its meaning; the clock notice is looked for after the restart.

KELVO_DAY_SEED: with it, the faults met on the way (lost answers, errors,
garbage, slow answers) are drawn at random from that seed; without it, each
run meets the same fixed ones. KELVO_DAY_TOKEN_TTL: access-token lifetime in
seconds (120 by default: the agent renews a token once it has less than 60 s
left, so every token lives 60 s in its hands)."""
import os
import random
import subprocess
import time

import pytest

from agent import AGENT, Agent, Devserver, faked_clock, wait_for
from dashboard_steps import NotificationServer, clock_badge, press
from observe import (agent_memory_kb, alerts, backend_state, day_actions, duplicate_keys, install_recorder,
                     read_recorder, spent_token_sends, tray_disagreement)
from pages import (DEMO_EMAIL, OFFLINE_QUEUED, REGISTER_HEADING, WELCOME, click, fill, follow_link_once,
                   open_window, page_text, refresh_grants, register_device, shot, sign_in, tray_label, wait_dashboard,
                   wait_text)
from test_mini_timer import switch_to_page, window_op
from timeline import Timeline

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
def step_first_start(day: Day):
    day.start_agent()
    a = day.agent
    sign_in(a)
    register_device(a, "Day desk")
    day.did("device_register", HOME)
    wait_dashboard(a)
    wait_for(lambda: (tray_label(a) or "").startswith(f"Kelvo \u00b7 {FIRST_NAME} \u00b7 "), timeout=20,
             what="the first name in the tray")


def step_punch_timer_mini(day: Day):
    day.punch("Office", "in")
    day.wait_clock("On clock")
    a = day.main()
    press(a, "Start timer")
    day.did("timer_start")
    wait_for(lambda: page_text(a).count("Stop timer"), timeout=30, what="timer running")

    day.collapse()
    day.mini()
    wait_for(lambda: "Stop" in page_text(a), timeout=20, what="the running timer in the mini timer")
    press(a, "Pin")
    wait_for(lambda: window_op(a, "is_always_on_top") is False, what="mini timer not on top")
    press(a, "Unpin")
    wait_for(lambda: window_op(a, "is_always_on_top") is True, what="mini timer on top again")
    press(a, "Expand to full timer window")
    wait_for(lambda: window_op(a, "is_visible", "main"), what="main window shown by expand")
    day.collapse()
    day.show_main()


def step_offline(day: Day):
    b, a = day.b, day.agent
    down_at = time.monotonic()
    b.control("POST", "/down", {})
    day.mini()
    press(a, "Stop")
    day.did("timer_stop")
    wait_for(lambda: day.outbox() == 1, timeout=30, what="the stop queued")

    day.show_main()
    day.punch("Punch out", "out")
    wait_for(lambda: day.outbox() == 2, timeout=30, what="the punch out queued")
    day.soft("queued notice", lambda: wait_for(lambda: OFFLINE_QUEUED in page_text(a), timeout=5,
                                               what="the queued notice after the punch out"))
    again = day.soft("punch in again while offline", lambda: wait_for(lambda: day.agent.driver.execute_script(
        "const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Office');"
        "return b && !b.disabled;"), timeout=10, what="Office enabled after a queued punch out"))
    if again:
        day.punch("Office", "in")
        wait_for(lambda: day.outbox() == 3, timeout=30, what="the punch in queued")
    queued = day.outbox()
    day.soft("pending count in the header", lambda: wait_for(lambda: f"{queued} syncing" in page_text(a), timeout=20,
                                                             what=f"'{queued} syncing' in the header"))
    day.soft("tray offline with the pending count", lambda: wait_for(
        lambda: (x := tray_label(a)) and "Offline" in x and f"{queued} pending" in x, timeout=30,
        what=f"'Offline' and '{queued} pending' in the tray text"))
    shot(a, "day-03-offline")

    time.sleep(max(0, OFFLINE_S - (time.monotonic() - down_at)))
    fault = day.replay_fault()
    print(f"day: reconnection meets: {fault}", flush=True)
    b.control("POST", "/up", {})
    if not day.soft("queue retried after a failed pass while online", lambda: wait_for(
            lambda: day.outbox() == 0, timeout=90, interval=1, what="the outbox replayed")):
        # Only a return of the API starts a pass: give it one, so the day goes on.
        b.control("POST", "/down", {})
        time.sleep(20)
        b.control("POST", "/up", {})
        wait_for(lambda: day.outbox() == 0, timeout=90, interval=1, what="the outbox replayed after a reconnection")


def step_idle(day: Day):
    b, a, t = day.b, day.main(), day.t
    idle_before = len(b.control("GET", "/activity")["idle_intervals"])
    notes_before = len(day.notifier.received())
    # Nothing reaches the X server as input during the day, so its idle time is long past a minute.
    b.policy(idleDetection={"enabled": True, "pauseTimerAfterMinutes": 1})
    time.sleep(32)  # a status poll brings the new policy
    press(a, "Start timer")
    day.did("timer_start")
    wait_for(lambda: page_text(a).count("Stop timer"), timeout=30, what="timer running")
    stops_before = sum(1 for k, _ in day_actions(day.applied(), DEMO_EMAIL) if k == "timer_stop")
    wait_for(lambda: sum(1 for k, _ in day_actions(day.applied(), DEMO_EMAIL) if k == "timer_stop") > stops_before,
             timeout=120, interval=1, what="the idle stop")
    day.did("timer_stop")
    # One more check passes while the computer is still idle: it must not stop anything again.
    time.sleep(35)
    idle = b.control("GET", "/activity")["idle_intervals"][idle_before:]
    t.check("one idle interval", len(idle) == 1, f"{len(idle)} idle intervals")
    notes = [n["body"] for n in day.notifier.received()[notes_before:]]
    t.check("one idle notification", notes == [IDLE_PAUSED], f"notifications {notes}")

    b.policy(idleDetection={"enabled": False, "pauseTimerAfterMinutes": 1})
    time.sleep(32)
    press(a, "Start timer")
    day.did("timer_start")
    wait_for(lambda: page_text(a).count("Stop timer"), timeout=30, what="a new timer running")
    day.collapse()
    day.show_main()


def step_quit_and_restart(day: Day):
    b, a = day.b, day.main()
    b.control("POST", "/down", {})
    press(a, "Stop timer")
    day.did("timer_stop")
    wait_for(lambda: day.outbox() == 1, timeout=30, what="the stop queued")
    a.click_menu("Quit Kelvo Time")
    wait_for(lambda: a.owner() is None, timeout=20, what="the agent gone after quit")
    a.quit()

    # Started again while the network is still gone, as after a reboot on a train, and
    # with the computer's clock now 3 hours ahead.
    day.agent_env = faked_clock(SKEWED_CLOCK)
    day.start_agent()
    time.sleep(6)
    b.control("POST", "/up", {})
    a = day.agent
    if not day.soft("session back from the keyring", lambda: wait_dashboard(a, timeout=45)):
        # Get the day going again: a start with the network up.
        a.quit()
        day.start_agent()
        wait_dashboard(day.agent, timeout=45)
    wait_for(lambda: day.outbox() == 0, timeout=60, interval=1, what="the queued stop replayed")
    day.soft("clock notice", lambda: wait_text(day.main(), CLOCK_NOTICE, timeout=20))
    day.collapse()
    day.show_main()


def step_workspaces_and_policy(day: Day):
    b, a, t = day.b, day.main(), day.t
    click(a, "Switch")
    click(a, "Northwind Studio")
    wait_text(a, REGISTER_HEADING, timeout=30)
    register_device(a, "Day desk")
    day.did("device_register", OTHER)
    wait_for(lambda: "Northwind Studio" in (wait_dashboard(a) or ""), timeout=30, what="Northwind dashboard")
    regs = [r for r in day.applied() if r["kind"] == "device_register" and r["user"] == DEMO_EMAIL]
    t.check("same device id in both workspaces", len({r["device_id"] for r in regs}) == 1,
            f"device ids {[r['device_id'] for r in regs]}")

    click(a, "Switch")
    click(a, "Kelvo AI")
    wait_for(lambda: "Kelvo AI" in (wait_dashboard(a) or ""), timeout=30, what="Kelvo AI dashboard again")

    b.policy(activityTracking={"mode": "app_names", "enableAppNameTracking": True})
    wait_text(a, "Updated privacy policy", timeout=150)
    shot(a, "day-06-policy-update")
    click(a, "I agree \u2014 continue")
    day.did("device_register", HOME)
    wait_dashboard(a)


def step_sign_in_link(day: Day):
    b, a = day.b, day.main()
    day.sign_out()
    fill(a, "Email", DEMO_EMAIL)
    click(a, "Email me a sign-in link")
    wait_text(a, f"We sent a sign-in link to {DEMO_EMAIL}.")
    link = b.control("GET", "/magic-links")["links"][-1]["link"]
    callback = follow_link_once(link)
    assert callback.startswith("kelvo://auth/callback?code="), callback
    # The browser hands the address to a second launch, which passes it on and ends.
    assert subprocess.run([AGENT, callback], timeout=20).returncode == 0
    wait_dashboard(a, timeout=45)

    expired = follow_link_once(link)
    assert "error" in expired, expired
    assert subprocess.run([AGENT, expired], timeout=20).returncode == 0
    day.soft("expired link says so", lambda: wait_text(a, EXPIRED_LINK, timeout=20))
    shot(a, "day-07-expired-link")
    back = a.driver.execute_script(
        "return [...document.querySelectorAll('.progress-screen button, [role=alert] ~ button')]"
        ".filter(b => !b.disabled).map(b => b.textContent.trim());")
    if back:
        click(a, back[0])
    if not day.soft("a way back from the expired link", lambda: wait_dashboard(a, timeout=20)):
        # Go on with the day as the user would: quit and start again.
        a.quit()
        day.start_agent()
        wait_dashboard(day.agent, timeout=45)
        day.collapse()
        day.show_main()


def step_faults_on_the_way(day: Day):
    b, a = day.b, day.main()
    garbage, slow = day.on_the_way_faults()
    print(f"day: garbage on {garbage}, slow {slow}", flush=True)
    press(a, "Start timer")
    day.did("timer_start")
    wait_for(lambda: page_text(a).count("Stop timer"), timeout=45, what="timer running despite the faults")
    b.control("POST", "/delay", {"method": "GET", "path": slow, "ms": 0})

    # A punch queued offline that the backend then refuses for good, with a stop queued behind it.
    punched_in, _ = backend_state(day.applied(), DEMO_EMAIL)
    b.control("POST", "/down", {})
    press(a, "Punch out" if punched_in else "Office")
    wait_for(lambda: day.outbox() == 1, timeout=30, what="the punch queued")
    press(a, "Stop timer")
    day.did("timer_stop")
    wait_for(lambda: day.outbox() == 2, timeout=30, what="the stop queued")
    b.policy(attendanceFromDesktop=False)
    # Down long enough for the agent to see it (the tray says so), so the return of the API starts a pass.
    wait_for(lambda: "Offline" in (tray_label(a) or ""), timeout=30, what="the agent seeing the API gone")
    b.control("POST", "/up", {})
    if not day.soft("refused punch does not block the queue", lambda: wait_for(
            lambda: day.outbox() == 0, timeout=60, interval=1, what="the outbox past the refused punch")):
        # The refused punch holds the queue; with attendance allowed again it goes through.
        b.policy(attendanceFromDesktop=True)
        b.control("POST", "/down", {})
        wait_for(lambda: "Offline" in (tray_label(a) or ""), timeout=30, what="the agent seeing the API gone")
        b.control("POST", "/up", {})
        wait_for(lambda: day.outbox() == 0, timeout=90, interval=1, what="the outbox replayed at last")
        # Then it was applied, in its place before the stop queued after it.
        day.expected.insert(len(day.expected) - 1, ("attendance_punch", "out" if punched_in else "in"))
    b.policy(attendanceFromDesktop=True)


def step_sign_out(day: Day):
    day.sign_out()


# (name, step, the sign-in screen belongs to it, it ends signed out)
STEPS = [
    ("1 first start, sign-in, registration", step_first_start, True, False),
    ("2 punch in, timer, mini timer", step_punch_timer_mini, False, False),
    ("3 two minutes offline", step_offline, False, False),
    ("4 idle stretch", step_idle, False, False),
    ("5 quit with a queued action, start again with the clock 3 h ahead", step_quit_and_restart, False, False),
    ("6 workspace switch, tighter policy", step_workspaces_and_policy, False, False),
    ("7 sign-in link, expired link", step_sign_in_link, True, False),
    ("8 garbage, slow and refused answers", step_faults_on_the_way, False, False),
    ("9 sign out", step_sign_out, True, True),
]


def run_day(seed):
    rng = random.Random(seed) if seed is not None else None
    header = f"day: access tokens {TOKEN_TTL} s, faults {'seed ' + str(seed) if rng else 'fixed'}"
    print(header, flush=True)
    timeline = Timeline("day-timeline" if seed is None else f"day-timeline-{seed}", KNOWN_FAULTS, header)
    backend = Backend(TOKEN_TTL)
    notifier = NotificationServer()
    day = Day(backend, notifier, timeline, rng)
    try:
        # Idle stops stay out of the way until the idle step; a lower mode, so the policy can tighten later.
        backend.policy(idleDetection={"enabled": False, "pauseTimerAfterMinutes": 1},
                       activityTracking={"mode": "idle_only"})
        for number, (name, run, shows_sign_in, ends_signed_out) in enumerate(STEPS, 1):
            timeline.begin(name)
            picture = None
            try:
                run(day)
                day.after_step(shows_sign_in, ends_signed_out)
                if number == 2:
                    day.memory_base = agent_memory_kb(day.agent)
            except Exception as e:  # noqa: BLE001 - any failure ends the day at this step, recorded
                timeline.abort(e)
            finally:
                try:
                    picture = shot(day.agent, f"day-{number:02d}" + ("" if seed is None else f"-{seed}"))
                except Exception:  # noqa: BLE001 - a dead page still gets its line
                    picture = None
                timeline.end(picture)
            if any(s == name and not ok and c == "step completes" for s, c, ok, _ in timeline.results):
                break
    finally:
        if day.agent:
            day.agent.quit()
        notifier.stop()
        backend.stop()
    return timeline


def test_a_working_day():
    seed = os.environ.get("KELVO_DAY_SEED")
    timeline = run_day(int(seed) if seed else None)
    report = timeline.summary()
    print(report)
    unexpected, seen, gone = timeline.verdict()
    aborted_by_known = [s for s, c, _ in unexpected if c == "step completes"
                        and any(k[0] == s for k in seen)]
    real = [u for u in unexpected if u[0] not in aborted_by_known]
    assert not real and not gone, f"the day failed (timeline {timeline.path}):\n{report}"
    if seen:
        pytest.xfail("known faults: " + "; ".join(KNOWN_FAULTS[k] for k in seen))
