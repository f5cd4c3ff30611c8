"""The desktop's actions (launcher menus, keyboard shortcuts, scripts) through the real agent: each
one by `gapplication action`, by its launch option and from the desktop file, signed out and signed
in, online and with the backend down. What they did is read at the reference backend; what the user
was told, at a real notification server (dunst) while the window was hidden and on the page while
it was shown. A second start, with the session saved, carries out the action it was started with
once the session is restored."""
import os
import subprocess

import pytest
from gi.repository import Gio, GLib

from harness.agent import AGENT, APP_ID, Agent, desktop_file, wait_for
from harness.dashboard_steps import Dunst
from harness.pages import applied, open_window, register_device, sign_in, wait_dashboard, wait_text

OPTIONS = {"toggle-timer": ["--toggle-timer"], "punch-in-office": ["--punch", "office"],
           "punch-in-wfh": ["--punch", "wfh"], "punch-out": ["--punch", "out"], "show-mini-timer": ["--mini-timer"]}
TITLE = "Kelvo Time"
QUEUED = "queued \u2014 it syncs when Norrel is reachable again."
SIGNED_OUT = ("Not signed in", "Sign in to Kelvo Time first.")


# An idle stop would come between the steps: the session's X server has had no input for a while.
pytestmark = pytest.mark.backend_policy(idleDetection={"enabled": False})


@pytest.fixture
def dunst():
    n = Dunst()
    yield n
    n.stop()


def run(how, action, folder):
    if how == "gapplication":
        subprocess.run(["gapplication", "action", APP_ID, action], check=True, timeout=20)
    elif how == "option":
        subprocess.run([AGENT, *OPTIONS[action]], check=True, timeout=20)
    else:
        # What a launcher does with the desktop file's action.
        info = Gio.DesktopAppInfo.new_from_filename(desktop_file(folder))
        info.launch_action(action, None)


class Told:
    """The notifications so far; `next()` waits for exactly one more."""

    def __init__(self, server):
        self.server = server
        self.seen = len(server.received())

    def next(self):
        items = wait_for(lambda: r if len(r := self.server.received()) > self.seen else None, timeout=30,
                         what="a desktop notification")
        assert len(items) == self.seen + 1, items[self.seen:]
        self.seen += 1
        return items[-1]["summary"], items[-1]["body"]

    def none_since(self):
        assert self.server.received()[self.seen:] == []


def page_hidden(agent: Agent):
    return agent.driver.execute_script("return document.hidden")


def kinds(devserver):
    return [(a["kind"], a["detail"].get("type"), a["detail"].get("mode")) for a in applied(devserver)
            if a["kind"] != "device_register"]


def test_actions_signed_out_signed_in_online_and_offline(backend, dunst, tmp_path):
    subprocess.run(["desktop-file-validate", desktop_file(tmp_path)], check=True)
    told = Told(dunst)
    # A first launch with an action and no session: the agent starts and refuses it.
    agent = Agent(["--toggle-timer"])
    try:
        assert told.next() == SIGNED_OUT
        # The application's actions on the bus, as `gapplication action` finds them.
        path = "/" + APP_ID.replace(".", "/").replace("-", "_")
        listed, = agent.bus.call_sync(agent.owner(), path, "org.gtk.Actions", "List", None,
                                      GLib.VariantType("(as)"), 0, 5000, None).unpack()
        assert sorted(listed) == ["open", "punch-in-office", "punch-in-wfh", "punch-out", "quit", "resume-timer",
                                  "show-mini-timer", "start-timer", "toggle-timer"]
        for how, action in (("gapplication", "punch-in-office"), ("option", "show-mini-timer"),
                            ("launcher", "punch-out")):
            run(how, action, tmp_path)
            assert told.next() == SIGNED_OUT, (how, action)
        assert agent.invoke("plugin:window|get_all_windows") == {"ok": ["main"]}, "no mini timer signed out"
        # With the window shown, the sign-in screen says it.
        open_window(agent)
        run("gapplication", "toggle-timer", tmp_path)
        wait_text(agent, SIGNED_OUT[1])
        told.none_since()

        sign_in(agent)
        register_device(agent)
        wait_dashboard(agent)
        agent.invoke("plugin:window|hide", {"label": "main"})
        wait_for(lambda: page_hidden(agent), what="the page hidden with its window")

        if os.geteuid() == 0:  # only root may run a command as another user here
            # The session bus admits its own user only; a punch from another would show in the steps below.
            other = subprocess.run(["runuser", "-u", "nobody", "--", "env",
                                    f"DBUS_SESSION_BUS_ADDRESS={os.environ['DBUS_SESSION_BUS_ADDRESS']}",
                                    "gapplication", "action", APP_ID, "punch-in-office"],
                                   capture_output=True, timeout=20)
            assert other.returncode != 0 and "unable to connect to D-Bus" in other.stderr.decode(), other
        start, stop = ("timer_start", None, None), ("timer_stop", None, None)
        steps = [
            # how, action, what the desktop is told, what the backend has applied since
            ("gapplication", "toggle-timer", (TITLE, "Timer started \u2014 Build tray menu"), [start]),
            ("option", "toggle-timer", (TITLE, "Timer stopped \u2014 0m"), [stop]),
            ("launcher", "punch-in-office", (TITLE, "Punched in (office)"), [("attendance_punch", "in", "office")]),
            ("gapplication", "punch-in-wfh",
             ("Already punched in", "You're already punched in. Punch out before starting another shift."), []),
            ("option", "punch-out", (TITLE, "Punched out"), [("attendance_punch", "out", "office")]),
            ("option", "punch-in-wfh", (TITLE, "Punched in (WFH)"), [("attendance_punch", "in", "wfh")]),
            # The task just stopped is now the most recent one.
            ("launcher", "toggle-timer", (TITLE, "Timer started \u2014 Build tray menu"), [start]),
        ]
        for how, action, notification, backend_got in steps:
            before = kinds(backend)
            run(how, action, tmp_path)
            assert told.next() == notification, (how, action)
            wait_for(lambda: len(kinds(backend)) >= len(before) + len(backend_got), what=f"{action} applied")
            assert kinds(backend)[len(before):] == backend_got, (how, action)
        assert [a["detail"]["task_title"] for a in applied(backend, "timer_start")] == ["Build tray menu"] * 2

        # The mini timer shows, and says nothing more.
        for how in ("option", "gapplication"):
            run(how, "show-mini-timer", tmp_path)
            wait_for(lambda: agent.window_visible("mini-timer"), what=f"mini timer shown by {how}")
        # With the main window shown, a refusal is said on the dashboard instead.
        open_window(agent)
        wait_for(lambda: not page_hidden(agent), what="the page shown")
        run("option", "punch-in-office", tmp_path)
        wait_text(agent, "You're already punched in. Punch out before starting another shift.")
        told.none_since()
        agent.invoke("plugin:window|hide", {"label": "main"})
        wait_for(lambda: page_hidden(agent), what="the page hidden again")

        # The backend goes away: the punch and the stop wait in the outbox, and say so.
        backend.control("POST", "/down", {})
        before = kinds(backend)
        run("gapplication", "punch-out", tmp_path)
        assert told.next() == (TITLE, "Punch out " + QUEUED)
        run("option", "punch-out", tmp_path)
        assert told.next() == ("Not punched in", "Punch in before punching out.")
        run("gapplication", "toggle-timer", tmp_path)
        assert told.next() == (TITLE, "Stop " + QUEUED)
        run("option", "toggle-timer", tmp_path)
        assert told.next() == (TITLE, "Stop " + QUEUED), "the stop waits already: nothing more is queued"
        assert agent.invoke("outbox_count") == {"ok": 2}
        assert kinds(backend) == before

        backend.control("POST", "/up", {})
        wait_for(lambda: len(kinds(backend)) == len(before) + 2, timeout=60, what="the outbox replayed")
        assert kinds(backend)[len(before):] == [("attendance_punch", "out", "office"), stop]
        wait_for(lambda: agent.invoke("outbox_count") == {"ok": 0}, timeout=20, what="the outbox empty")
    finally:
        agent.quit()

    # Started again with an action and the session saved: it waits for the restore and the dashboard.
    before = kinds(backend)
    second = subprocess.Popen([AGENT, "--punch", "wfh"])
    try:
        assert told.next() == (TITLE, "Punched in (WFH)")
        assert kinds(backend)[len(before):] == [("attendance_punch", "in", "wfh")]
        subprocess.run([AGENT, "--quit"], check=True, timeout=20)
        assert second.wait(15) == 0
    finally:
        if second.poll() is None:
            second.kill()
            second.wait()
