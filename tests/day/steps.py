"""The day's steps, in the order one user lives them; each drives the agent
through its screens, its tray and the backend, then the day's checks run."""
import subprocess
import time

from harness.agent import AGENT, faked_clock, wait_for
from harness.dashboard_steps import press
from harness.pages import (DEMO_EMAIL, OFFLINE_QUEUED, REGISTER_HEADING, click, fill, follow_link_once, page_text,
                           register_device, shot, sign_in, tray_label, wait_dashboard, wait_text)
from harness.windows import window_op

from day import CLOCK_NOTICE, EXPIRED_LINK, FIRST_NAME, HOME, IDLE_PAUSED, OFFLINE_S, OTHER, SKEWED_CLOCK, Day
from observe import backend_state, day_actions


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
