"""Activity and idle tracking against the real agent and the devserver:
samples at the policy's interval with the members the privacy mode allows,
the frontmost application's process name, the idle stop with its idle
interval and desktop notification (after no input and after a lock that saw
input), and "What Kelvo Time shares" (under Settings) listing exactly what the devserver recorded."""
import os
import stat
import subprocess
import sys
import time
from datetime import datetime

import pytest
from harness.agent import APP_ID, Agent, wait_for
from selenium.webdriver.common.by import By
from harness.dashboard_steps import (NotificationServer, has_button, open_main, press, set_policy, sign_in_to_dashboard,
                             start_timer, text_present)
from harness.screen_saver import nudge_pointer

UPLOAD_SECONDS = 5
FRONT_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="kelvo-front-app")
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""
# The devserver keeps intervals as JSON objects with sorted keys, so only the member set is compared here.
BASE = ["idempotency_key", "time_entry_id", "started_at", "ended_at", "idle_seconds"]


pytestmark = pytest.mark.backend_policy()  # the seeded policy


@pytest.fixture
def notifier():
    n = NotificationServer()
    yield n
    n.stop()


def when(text):
    return datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


def sample_batches(backend):
    batches = backend.control("GET", "/activity")["batches"]
    return [b for b in batches if b["idempotency_key"].startswith("activity-batch-")]


def timer_under_app_names(backend, agent: Agent, idle_minutes):
    """Signed in and registered under the names mode, a sample every few seconds, a timer running."""
    set_policy(backend, activityTracking={"mode": "app_names", "enableAppNameTracking": True,
                                          "uploadIntervalSeconds": UPLOAD_SECONDS},
               idleDetection={"enabled": True, "pauseTimerAfterMinutes": idle_minutes})
    open_main(agent)
    sign_in_to_dashboard(agent)
    start_timer(agent)


def open_shares(agent: Agent):
    press(agent, "Settings")
    press(agent, "What Kelvo Time shares")
    wait_for(lambda: text_present(agent, "What this device sent about you"), what="the shares screen")


def shown_items(agent: Agent):
    """The shares screen's items, top to bottom."""
    return agent.driver.execute_script(
        "return [...document.querySelectorAll('.sent-item')].map(li => ({kind: li.dataset.kind,"
        " sent: li.dataset.sent === 'true', keys: li.dataset.keys ? li.dataset.keys.split(' ') : [],"
        " text: li.innerText}));")


def sent_interval_keys(items):
    return [k for i in items if i["sent"] and i["kind"] != "registration" for k in i["keys"]]


def check_shares_match_backend(agent: Agent, backend):
    """Every interval the devserver recorded for this device is listed as sent, newest first, and nothing else is."""
    device = [a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == "device_register"][0]["device_id"]
    batches = [b for b in backend.control("GET", "/activity")["batches"] if b["device_id"] == device]
    recorded = [iv for b in batches for iv in b["intervals"]]
    newest_first = [iv["idempotency_key"] for iv in reversed(recorded)]
    # A sample in flight when the screen opened shows when it has been answered.
    items = wait_for(lambda: i if sent_interval_keys(i := shown_items(agent)) == newest_first else None,
                     what="the listing to match what the devserver recorded")
    by_key = {k: i for i in items for k in i["keys"]}
    for iv in recorded:
        text = by_key[iv["idempotency_key"]]["text"]
        if "foreground_app" in iv:
            assert "Activity · app names" in text and f"App · {iv['foreground_app'] or 'none in front'}" in text, text
        elif iv["idempotency_key"].startswith("activity-interval-"):
            assert "Activity · idle only" in text and "App ·" not in text, text
        assert f"idle {iv['idle_seconds']}s" in text or iv["idle_seconds"] >= 60, text
    return items


def running_entry_id(backend):
    starts = [a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == "timer_start"]
    return starts[-1]["detail"]["id"]


def test_what_kelvo_time_shares_lists_what_was_recorded_and_is_cleared_at_sign_out(backend, agent: Agent):
    timer_under_app_names(backend, agent, idle_minutes=60)
    wait_for(lambda: len(sample_batches(backend)) >= 2, timeout=30, what="two samples under app_names")
    press(agent, "Stop timer")
    wait_for(lambda: has_button(agent, "Start timer"), timeout=30, what="timer stopped")

    # A less strict mode needs no new consent; the poll after the start brings it. Its first upload is refused.
    set_policy(backend, activityTracking={"mode": "idle_only"})
    backend.control("POST", "/fail", {"method": "POST", "path": "/api/v1/activity-intervals/batch", "status": 500})
    start_timer(agent)
    wait_for(lambda: len([b for b in sample_batches(backend) if "active_seconds" not in b["intervals"][0]]) >= 2,
             timeout=40, what="two samples under idle_only after the refused one")
    press(agent, "Stop timer")
    wait_for(lambda: has_button(agent, "Start timer"), timeout=30, what="timer stopped")
    refused = [r for r in backend.control("GET", "/requests")["requests"]
               if r["path"] == "/api/v1/activity-intervals/batch" and r["status"] == 500]
    assert len(refused) == 1

    agent.screenshot("shares-dashboard-link")
    open_shares(agent)
    assert text_present(agent, "Policy · idle only · idle after 60 min")
    items = check_shares_match_backend(agent, backend)
    not_sent = [i for i in items if not i["sent"]]
    assert len(not_sent) == 1 and "Norrel refused it (error 500)." in not_sent[0]["text"]
    assert "Activity · idle only" in not_sent[0]["text"] and "Not sent" in not_sent[0]["text"]
    registrations = [i for i in items if i["kind"] == "registration"]
    assert len(registrations) == 1 and registrations[0]["sent"] and "Consent · app names" in registrations[0]["text"]
    assert items[-1] == registrations[0], "the registration came first, so it is listed last"
    agent.screenshot("shares-screen")

    data = os.path.join(os.path.expanduser(os.environ.get("XDG_DATA_HOME", "~/.local/share")), APP_ID, "sent.sqlite")
    assert stat.S_IMODE(os.stat(data).st_mode) == 0o600
    press(agent, "Back")  # to Settings
    press(agent, "Back")
    press(agent, "Sign out")
    wait_for(lambda: text_present(agent, "Sign out?"), what="sign-out dialog")
    agent.driver.execute_script(
        "[...document.querySelectorAll('.dialog button')].find(b => b.innerText.trim() === 'Sign out').click()")
    wait_for(lambda: agent.driver.find_elements(By.CSS_SELECTOR, "input[name=email]"), what="sign-in screen")
    assert agent.invoke("sent_log_list") == {"ok": []}


def test_idle_only_samples_carry_idle_seconds_only(backend, agent: Agent):
    set_policy(backend, activityTracking={"mode": "idle_only", "uploadIntervalSeconds": UPLOAD_SECONDS},
               idleDetection={"enabled": True, "pauseTimerAfterMinutes": 60})
    open_main(agent)
    sign_in_to_dashboard(agent)
    start_timer(agent)
    batches = wait_for(lambda: b if len(b := sample_batches(backend)) >= 3 else None, timeout=40,
                       what="three activity samples")
    entry = running_entry_id(backend)
    intervals = []
    for batch in batches[:3]:
        assert len(batch["intervals"]) == 1
        iv = batch["intervals"][0]
        intervals.append(iv)
        assert sorted(iv) == sorted(BASE), "idle_only sends no active seconds and no application"
        assert iv["idempotency_key"].startswith("activity-interval-")
        assert str(iv["time_entry_id"]) == str(entry)
        length = when(iv["ended_at"]) - when(iv["started_at"])
        assert UPLOAD_SECONDS - 1 <= length <= UPLOAD_SECONDS + 1, iv
        assert 0 <= iv["idle_seconds"] <= round(length)
    # Each stretch begins where the previous upload returned.
    for before, after in zip(intervals, intervals[1:]):
        assert 0 <= when(after["started_at"]) - when(before["ended_at"]) < 1.5
    assert len({b["idempotency_key"] for b in batches}) == len(batches)


def test_app_names_samples_then_idle_stop_with_notification(notifier, backend, agent: Agent):
    timer_under_app_names(backend, agent, idle_minutes=1)
    entry = running_entry_id(backend)

    # A GTK window, which names its process through _NET_WM_PID as desktop applications do.
    front = subprocess.Popen([sys.executable, "-c", FRONT_WINDOW])
    try:
        wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "kelvo-front-app", "windowactivate"],
                                        capture_output=True).returncode == 0, what="front window activated")
        sample = wait_for(lambda: next((b["intervals"][0] for b in sample_batches(backend)
                                        if b["intervals"][0].get("foreground_app") == "python3"), None),
                          timeout=30, what="a sample naming the window in front")
        assert sorted(sample) == sorted(BASE + ["active_seconds", "foreground_app"])
        assert sample["active_seconds"] + sample["idle_seconds"] == round(when(sample["ended_at"]) - when(sample["started_at"]))

        # No input reaches the X server, so its idle time passes the one-minute threshold; the stop
        # comes at the next 30 s check.
        stop = wait_for(lambda: next((a for a in backend.control("GET", "/applied")["applied"]
                                      if a["kind"] == "timer_stop"), None),
                        timeout=150, interval=1, what="idle stop")
        assert str(stop["detail"]["id"]) == str(entry)
        assert stop["idempotency_key"].startswith("timer_stop-")
        idle = wait_for(lambda: backend.control("GET", "/activity")["idle_intervals"], what="idle interval")
        assert len(idle) == 1
        iv = idle[0]
        assert sorted(iv) == sorted(BASE) and iv["idempotency_key"].startswith("idle-interval-")
        assert str(iv["time_entry_id"]) == str(entry) and iv["idle_seconds"] >= 60
        assert when(iv["ended_at"]) - when(iv["started_at"]) == pytest.approx(iv["idle_seconds"], abs=0.001)
        idle_batch = [b for b in backend.control("GET", "/activity")["batches"] if b["intervals"][0] == iv]
        assert idle_batch[0]["idempotency_key"].startswith("idle-batch-")

        note = wait_for(notifier.received, what="desktop notification")
        assert [(n["summary"], n["body"]) for n in note] == [("Kelvo Time", "Timer paused — you were idle.")]
        # Found by servers under the desktop file's name, and shown with the app's icon.
        assert (note[0]["icon"], note[0]["desktop_entry"], note[0]["image_size"]) == (APP_ID, APP_ID, [32, 32])
        # The dashboard polls at once after the stop.
        wait_for(lambda: text_present(agent, "Start timer"), timeout=20, what="dashboard without the timer")
        agent.screenshot("activity-after-idle-stop")
        open_shares(agent)
        items = check_shares_match_backend(agent, backend)
        assert [i["keys"] for i in items if i["kind"] == "idle"] == [[iv["idempotency_key"]]]
        assert all(i["sent"] for i in items)
    finally:
        front.terminate()
        front.wait(5)

    # One stop only, although later checks still see the computer idle.
    stops = [a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == "timer_stop"]
    assert len(stops) == 1


def test_a_lock_longer_than_the_policy_stops_the_timer_once_from_the_input_before_it(screen_saver, notifier, backend,
                                                                                     agent: Agent):
    set_policy(backend, activityTracking={"mode": "idle_only", "uploadIntervalSeconds": 3600},
               idleDetection={"enabled": True, "pauseTimerAfterMinutes": 1})
    open_main(agent)
    sign_in_to_dashboard(agent)
    # The last input before the lock, a little before the timer starts: the
    # second idle check (a minute after the start) already finds a minute.
    nudge_pointer()
    last_input = time.time()
    time.sleep(3)
    start_timer(agent)
    entry = running_entry_id(backend)
    screen_saver.lock()

    def stopped_while_moving():
        # The lock screen sees the pointer all along: without the lock no check would find the user idle.
        nudge_pointer()
        assert screen_saver.active(), "the screen stays locked until the stop"
        return [a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == "timer_stop"]

    stops = wait_for(stopped_while_moving, timeout=150, interval=2, what="idle stop while locked")
    assert str(stops[0]["detail"]["id"]) == str(entry)
    idle = wait_for(lambda: backend.control("GET", "/activity")["idle_intervals"], what="idle interval")
    assert len(idle) == 1
    iv = idle[0]
    assert str(iv["time_entry_id"]) == str(entry) and iv["idle_seconds"] >= 60
    # Whole seconds of idle: the start lies up to a second after the input.
    assert -0.5 <= when(iv["started_at"]) - last_input <= 1.5, (iv["started_at"], last_input)
    note = wait_for(notifier.received, what="desktop notification")
    assert [(n["summary"], n["body"]) for n in note] == [("Kelvo Time", "Timer paused — you were idle.")]

    screen_saver.unlock()
    wait_for(lambda: text_present(agent, "Start timer"), timeout=20, what="dashboard without the timer")
    assert len([a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == "timer_stop"]) == 1
    assert len(backend.control("GET", "/activity")["idle_intervals"]) == 1
