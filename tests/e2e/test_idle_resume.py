"""After an idle stop, one action resumes: through the real agent, the reference backend and a real
notification server (dunst). The X server gets no input, so a timer started on the dashboard meets
the one-minute idle policy at the next 30 s check. A timer stopped by hand leaves no note; an idle
stop leaves the note on the dashboard (in the session's local time) and a "Resume timer" button on
the notification; either starts the same task with the same note and billable choice at the
backend, and neither stops a timer that runs."""
import datetime
import subprocess

import pytest

from harness.accessibility import accessible_controls
from harness.agent import Agent, wait_for
from harness.dashboard_steps import has_button, open_main, press, sign_in_to_dashboard
from harness.pages import applied, field, page_text
from harness.windows import collapse, switch_to_page, window_op

TITLE = "Kelvo Time"
IDLE_BODY = "Timer paused \u2014 you were idle."
NOTE = "tray icons"
NOTE_PREFIX = "Your timer stopped at "


pytestmark = pytest.mark.backend_policy(activityTracking={"mode": "idle_only", "uploadIntervalSeconds": 3600},
                                        idleDetection={"enabled": True, "pauseTimerAfterMinutes": 1})


def stored_stop(agent):
    return agent.driver.execute_script("return localStorage.getItem('kelvo:idle-stop:v1')")


def entry(a):
    d = a["detail"]
    return (str(d["task_id"]), d["note"], d["billable"])


def local_clock(iso):
    return datetime.datetime.fromisoformat(iso.replace("Z", "+00:00")).astimezone().strftime("%H:%M")


def test_idle_stop_resumes_from_the_dashboard_and_from_the_notification(backend, dunst):
    agent = Agent()
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)

        # Started and stopped by hand, with input coming meanwhile: no note, nothing kept.
        subprocess.run(["xdotool", "mousemove_relative", "--", "1", "0"], check=True)
        press(agent, "Start timer")
        wait_for(lambda: has_button(agent, "Stop timer"), what="timer running")
        press(agent, "Stop timer")
        wait_for(lambda: applied(backend, "timer_stop"), what="the stop by hand")
        wait_for(lambda: has_button(agent, "Start timer"), what="start form back")
        assert NOTE_PREFIX not in page_text(agent) and not has_button(agent, "Resume timer")
        assert stored_stop(agent) is None

        # A note and billable off, then no input: the idle stop.
        field(agent, "Note").send_keys(NOTE)
        agent.driver.execute_script(
            "const l = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'Billable');"
            "document.getElementById(l.htmlFor).click();")
        press(agent, "Start timer")
        [first] = wait_for(lambda: applied(backend, "timer_start")[1:], what="the timer with a note")
        assert entry(first)[1:] == (NOTE, False)
        stop = wait_for(lambda: applied(backend, "timer_stop")[1:], timeout=150, interval=1, what="the idle stop")[0]
        assert str(stop["detail"]["id"]) == str(first["detail"]["id"])
        text = wait_for(lambda: NOTE_PREFIX in page_text(agent) and page_text(agent), timeout=30, what="the note")
        said = text[text.index(NOTE_PREFIX):].split(".")[0] + "."
        # The stop's time as the backend applied it, within the minute the agent may have read it in.
        at = {local_clock(stop["at"]),
              (datetime.datetime.fromisoformat(stop["at"].replace("Z", "+00:00")).astimezone()
               - datetime.timedelta(seconds=30)).strftime("%H:%M")}
        assert said in {f"{NOTE_PREFIX}{t} after {m} away." for t in at for m in ("1 minute", "2 minutes")}, said
        task = first["detail"]["task_title"]
        assert task in text
        agent.screenshot("idle-stop-note")
        wait_for(lambda: {"Resume timer", "Dismiss: Timer stopped while you were away"}
                 <= {name for _, name in accessible_controls(agent.pid())}, what="the note's buttons named")
        wait_for(lambda: [(n["summary"], n["body"]) for n in dunst.received()][-1:] == [(TITLE, IDLE_BODY)],
                 what="the idle notification")  # closes it: the next press meets only the next one

        # "Resume timer" on the dashboard: the same task, note and billable choice; the note goes.
        press(agent, "Resume timer")
        resumed = wait_for(lambda: applied(backend, "timer_start")[2:], what="the resumed timer")
        assert [entry(a) for a in resumed] == [entry(first)]
        wait_for(lambda: NOTE_PREFIX not in page_text(agent), what="the note gone once the timer runs")

        # Still no input: the resumed timer stops at its first check, and the notification's button resumes it.
        wait_for(lambda: len(applied(backend, "timer_stop")) == 3, timeout=90, interval=1, what="the second idle stop")
        wait_for(lambda: dunst.on_show() == 1, what="the second idle notification on show")
        agent.invoke("plugin:window|hide", {"label": "main"})
        menu = dunst.press("Resume timer")
        assert [line.split(" [")[0] for line in menu] == [f"#Resume timer ({TITLE})"]
        again = wait_for(lambda: applied(backend, "timer_start")[3:], what="the timer resumed from the notification")
        assert [entry(a) for a in again] == [entry(first)]
        # Hidden, the agent says what it did as for any desktop action.
        wait_for(lambda: (TITLE, f"Timer started \u2014 {task}") in
                 [(n["summary"], n["body"]) for n in dunst.received()], what="the start told")

        # Pressed again while that timer runs: nothing stops, nothing starts, and it says which runs.
        subprocess.run(["gapplication", "action", "com.norrel.kelvo-time", "resume-timer"], check=True, timeout=20)
        wait_for(lambda: (TITLE, f"Timer already running \u2014 {task}") in
                 [(n["summary"], n["body"]) for n in dunst.received()], what="the running timer named")
        assert len(applied(backend, "timer_start")) == 4
        assert len(applied(backend, "timer_stop")) == 3
    finally:
        agent.quit()


def test_the_mini_timer_on_screen_shows_the_stop_and_resumes_it(backend):
    agent = Agent()
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)
        field(agent, "Note").send_keys(NOTE)
        press(agent, "Start timer")
        [first] = wait_for(lambda: applied(backend, "timer_start"), what="the timer")
        collapse(agent)
        wait_for(lambda: window_op(agent, "is_visible", "main") is False, what="main window hidden")
        assert wait_for(lambda: switch_to_page(agent, "mini-timer"), what="mini timer page reachable")
        task = first["detail"]["task_title"]

        # The main window's page stops the timer; the mini timer, on screen, says so in its own words.
        wait_for(lambda: applied(backend, "timer_stop"), timeout=150, interval=1, what="the idle stop")
        wait_for(lambda: "Stopped at " in page_text(agent) and task in page_text(agent), timeout=30,
                 what="the stop in the mini timer")
        assert "No active timer" not in page_text(agent)
        agent.screenshot("mini-timer-idle-stop")

        # Its "Resume timer" is carried out by the main window's timer panel: same task, note and billable.
        press(agent, "Resume timer")
        resumed = wait_for(lambda: applied(backend, "timer_start")[1:], what="the resumed timer")
        assert [entry(a) for a in resumed] == [entry(first)]
        wait_for(lambda: "Stopped at " not in page_text(agent) and task in page_text(agent), timeout=20,
                 what="the mini timer running again")
    finally:
        agent.quit()
