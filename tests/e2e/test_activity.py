"""Activity and idle tracking against the real agent and the devserver:
samples at the policy's interval with the members the privacy mode allows,
the frontmost application's process name, and the idle stop with its idle
interval and desktop notification, after no input and after a lock that saw
input."""
import subprocess
import sys
import time
from datetime import datetime

import pytest
from agent import APP_ID, Agent, wait_for
from dashboard_steps import (NotificationServer, open_main, set_policy, sign_in_to_dashboard, start_devserver,
                             start_timer, text_present)
from screen_saver import MateScreenSaver, nudge_pointer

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


@pytest.fixture
def backend():
    d = start_devserver()
    yield d
    d.stop()


@pytest.fixture
def notifier():
    n = NotificationServer()
    yield n
    n.stop()


@pytest.fixture
def screen_saver():
    s = MateScreenSaver()
    yield s
    s.stop()


def when(text):
    return datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


def sample_batches(backend):
    batches = backend.control("GET", "/activity")["batches"]
    return [b for b in batches if b["idempotency_key"].startswith("activity-batch-")]


def running_entry_id(backend):
    starts = [a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == "timer_start"]
    return starts[-1]["detail"]["id"]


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
    set_policy(backend, activityTracking={"mode": "app_names", "enableAppNameTracking": True,
                                          "uploadIntervalSeconds": UPLOAD_SECONDS},
               idleDetection={"enabled": True, "pauseTimerAfterMinutes": 1})
    open_main(agent)
    sign_in_to_dashboard(agent)
    start_timer(agent)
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
