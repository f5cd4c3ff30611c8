"""The reminder when nothing is tracked, through the real agent at a real notification server (dunst),
with the test builds' setting that turns its 15 minutes at the computer into a few seconds and a
one-minute idle policy. Away (the X server has no input) it never comes; at the computer (input by
xdotool) it comes once and not again; its "Start timer" starts at the reference backend what
toggle-timer starts; after a timer it may come again; its "Open Kelvo Time" shows the window; the
switch on the Settings screen turns it off; and a server that shows no buttons gets it without them."""
import subprocess
import time

import pytest

from harness.agent import APP_ID, Agent, wait_for
from harness.dashboard_steps import NotificationServer, press
from harness.pages import applied, to_dashboard

STRETCH = 5  # seconds at the computer before the reminder, instead of 15 minutes
IDLE_MINUTES = 1
TITLE = "Kelvo Time"
REMINDER = (TITLE, "You're clocked in, but no timer is running.")
SWITCH = "Remind me when no timer is running"


pytestmark = pytest.mark.backend_policy(idleDetection={"enabled": True, "pauseTimerAfterMinutes": IDLE_MINUTES})


def action(name):
    subprocess.run(["gapplication", "action", APP_ID, name], check=True, timeout=20)


def at_the_computer(seconds, until=None):
    """Moves the pointer every half second for that long, or until `until()` holds; returns its value."""
    end = time.monotonic() + seconds
    step = 1
    while time.monotonic() < end:
        subprocess.run(["xdotool", "mousemove_relative", "--", str(step), "0"], check=True)
        step = -step
        if until and (value := until()):
            return value
        time.sleep(0.5)
    return until() if until else None


def told(dunst, since):
    """(summary, body) of the notifications after the first `since`; closes those on show."""
    return [(n["summary"], n["body"]) for n in dunst.received()[since:]]


def test_reminder_once_when_active_its_buttons_and_the_switch(backend, dunst, screen_saver, monkeypatch):
    monkeypatch.setenv("KELVO_TEST_REMINDER_SECONDS", str(STRETCH))
    agent = Agent()
    try:
        to_dashboard(agent)
        agent.invoke("plugin:window|hide", {"label": "main"})

        # Away: clocked in only once the X server has had no input for the policy's idle minutes.
        wait_for(lambda: agent.invoke("get_system_idle_seconds")["ok"] >= IDLE_MINUTES * 60 + 2, timeout=90,
                 interval=1, what="the session idle")
        seen = len(dunst.received())
        action("punch-in-office")
        wait_for(lambda: len(dunst.received()) > seen, what="the punch's notification")
        assert told(dunst, seen) == [(TITLE, "Punched in (office)")]
        seen += 1
        time.sleep(2 * STRETCH)
        assert agent.invoke("get_system_idle_seconds")["ok"] >= IDLE_MINUTES * 60, "no input came meanwhile"
        assert dunst.on_show() == 0, "no reminder while away"

        # At the computer: one reminder, and not another while the hour lasts.
        at_the_computer(3 * STRETCH, until=dunst.on_show)
        at_the_computer(3 * STRETCH)
        assert dunst.on_show() == 1
        menu = dunst.press("Start timer")
        assert sorted(line.split(" [")[0] for line in menu) == [f"#Open Kelvo Time ({TITLE})", f"#Start timer ({TITLE})"]
        started = wait_for(lambda: applied(backend, "timer_start"), what="the timer started at the backend")
        assert [a["detail"]["task_title"] for a in started] == ["Build tray menu"]
        wait_for(lambda: len(dunst.received()) >= seen + 2, what="the start's notification")
        assert told(dunst, seen) == [REMINDER, (TITLE, "Timer started \u2014 Build tray menu")]
        seen += 2

        # A timer ran: the next stretch at the computer may bring another one, whose other button opens the window.
        action("toggle-timer")
        wait_for(lambda: applied(backend, "timer_stop"), what="the timer stopped")
        assert at_the_computer(3 * STRETCH, until=lambda: dunst.on_show() == 2), "a reminder after the timer"
        dunst.press("Open Kelvo Time")
        wait_for(lambda: agent.window_visible("main"), what="the window opened by the reminder")
        assert [body for _, body in told(dunst, seen)] == ["Timer stopped \u2014 0m", REMINDER[1]]
        seen += 2

        # Switched off on this device: at the computer, hidden, punched in, no timer, no reminder.
        find = "const s = [...document.querySelectorAll('[role=switch]')].find((s) => s.labels[0].textContent === arguments[0]);"
        press(agent, "Settings")
        assert agent.driver.execute_script(find + "return s.checked", SWITCH) is True, "on by default"
        agent.driver.execute_script(find + "s.click()", SWITCH)
        wait_for(lambda: agent.driver.execute_script(find + "return s.checked", SWITCH) is False, what="the switch off")
        assert agent.driver.execute_script("return localStorage.getItem('kelvo:no-timer-reminder:v1')") == "off"
        time.sleep(0.5)  # painted before the screenshot
        agent.screenshot("no-timer-reminder-switched-off")
        agent.invoke("plugin:window|hide", {"label": "main"})
        at_the_computer(3 * STRETCH)
        assert told(dunst, seen) == []
        assert len(applied(backend, "timer_start")) == 1

        # Switched on again and a timer ran, at a notification server that shows no buttons: the reminder
        # comes without them.
        agent.driver.execute_script(find + "s.click()", SWITCH)
        # The timer's actions are the dashboard's buttons: they wait while Settings is in its place.
        press(agent, "Back")
        action("toggle-timer")
        wait_for(lambda: len(applied(backend, "timer_start")) == 2, what="a second timer")
        action("toggle-timer")
        wait_for(lambda: len(applied(backend, "timer_stop")) == 2, what="the second timer stopped")
        # Its notification comes after the stop: dunst must have it before it goes, or the
        # notification would start another dunst (it is D-Bus activatable) in the plain server's way.
        wait_for(lambda: [n["body"] for n in dunst.received()].count("Timer stopped \u2014 0m") == 2,
                 what="the second stop told")
        dunst.stop()
        plain = NotificationServer()
        try:
            reminded = at_the_computer(3 * STRETCH, until=lambda: [n for n in plain.received() if n["body"] == REMINDER[1]])
            assert [(n["summary"], n["actions"]) for n in reminded] == [(TITLE, [])]

            # Another timer ran, so one is due at the computer: locked while the pointer moves (the lock
            # screen sees it), none comes; once unlocked, it does.
            action("toggle-timer")
            wait_for(lambda: len(applied(backend, "timer_start")) == 3, what="a third timer")
            action("toggle-timer")
            wait_for(lambda: len(applied(backend, "timer_stop")) == 3, what="the third timer stopped")
            screen_saver.lock()
            at_the_computer(3 * STRETCH)
            assert screen_saver.active(), "still locked"
            assert [n for n in plain.received() if n["body"] == REMINDER[1]] == reminded, "no reminder while locked"
            screen_saver.unlock()
            assert at_the_computer(3 * STRETCH, until=lambda: len([n for n in plain.received() if n["body"] == REMINDER[1]]) == 2)
        finally:
            plain.stop()
    finally:
        agent.quit()
