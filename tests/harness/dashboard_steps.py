"""Steps shared by the tracking and mini timer cases: a devserver on the
build's port with a chosen policy, signing in through the screens, and a
running timer on the dashboard."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness.agent import Agent, Devserver, wait_for
from gi.repository import Gio, GLib
from selenium.webdriver.common.by import By

WORKSPACE = "kelvo-ai"
EMAIL, PASSWORD = "tester@norrel.test", "kelvo-test"


def start_devserver():
    # The port is passed explicitly: the harness's default does not reach the process.
    return Devserver(port=int(os.environ.get("KELVO_DEVSERVER_PORT", "47600")))


def set_policy(devserver, **patch):
    return devserver.control("PUT", "/policy", {"workspace": WORKSPACE, **patch})


def text_present(agent: Agent, text):
    return agent.driver.execute_script("return document.body.innerText.includes(arguments[0])", text)


_FIND_BUTTON = """
const label = arguments[0];
return [...document.querySelectorAll('button')].find(
  (b) => b.textContent.trim() === label || b.getAttribute('aria-label') === label) || null;
"""


def has_button(agent: Agent, label) -> bool:
    """Whether a button with that label is on the page. A bool, not the element:
    a handle to a node the next render replaces goes stale before it reaches us."""
    return agent.driver.execute_script(_FIND_BUTTON.replace("|| null;", "!== undefined;"), label)


def button_state(agent: Agent, label, attribute="title"):
    """The button's attribute, or None while no enabled button has that label."""
    return agent.driver.execute_script(
        _FIND_BUTTON.replace("return [", "const b = [").replace("|| null;", "; return b && !b.disabled ? b.getAttribute(arguments[1]) ?? '' : null;"),
        label, attribute)


def press(agent: Agent, label, timeout=30):
    """Clicks the enabled button with that text or accessible label once it is there."""
    wait_for(lambda: agent.driver.execute_script(
        _FIND_BUTTON.replace("return [", "const b = [").replace("|| null;", "; if (!b || b.disabled) return false; b.click(); return true;"),
        label), timeout=timeout, what=f"button {label!r}")


def open_main(agent: Agent):
    wait_for(agent.owner, what="agent on the session bus")
    agent.click_menu("Open Kelvo Time")
    wait_for(lambda: agent.window_visible("main"), what="main window shown")


def sign_in_to_dashboard(agent: Agent):
    """From a fresh installation through sign-in and device registration."""
    wait_for(lambda: agent.driver.find_elements(By.CSS_SELECTOR, "input[name=email]"), timeout=30,
             what="sign-in screen")
    agent.driver.find_element(By.CSS_SELECTOR, "input[name=email]").send_keys(EMAIL)
    agent.driver.find_element(By.CSS_SELECTOR, "input[name=password]").send_keys(PASSWORD)
    press(agent, "Sign in")
    press(agent, "I agree — register device")
    wait_for(lambda: text_present(agent, "Attendance"), timeout=30, what="dashboard")


def start_timer(agent: Agent):
    """Starts a timer on the first assigned task and waits until it shows as running."""
    press(agent, "Start timer")
    wait_for(lambda: has_button(agent, "Stop timer"), timeout=30, what="timer running")


def card_text(agent: Agent, title_id):
    """The text of the dashboard card headed by the element with that id ('attendance-title', 'timer-title')."""
    return agent.driver.execute_script(
        "const card = document.querySelector(`section[aria-labelledby=\"${arguments[0]}\"]`);"
        "return card ? card.textContent : '';", title_id) or ""


def clock_badge(agent: Agent):
    """The attendance card's badge: 'On clock' or 'Off clock' as last polled."""
    return agent.driver.execute_script(
        "const b = document.querySelector('section[aria-labelledby=\"attendance-title\"] .badge');"
        "return b ? b.textContent.trim() : null;")


class NotificationServer:
    """The test notification server in its own process; `received()` lists the Notify calls."""

    def __init__(self):
        self.path = f"/tmp/kelvo-e2e-notifications-{os.getpid()}-{time.monotonic_ns()}.jsonl"
        script = os.path.join(os.path.dirname(__file__), "notification_server.py")
        self.proc = subprocess.Popen([sys.executable, script, self.path], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.strip() == "ready", f"notification server did not start: {line!r}"

    def received(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        if os.path.exists(self.path):
            os.remove(self.path)


def _notification_server_pid():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    try:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.freedesktop.Notifications",)),
                              None, 0, 2000, None)
        return reply.unpack()[0]
    except GLib.Error:
        return None


class Dunst:
    """dunst, a real notification server, on the session's bus and display. `received()` lists what it
    was sent, oldest first, as {summary, body, app_name}; `press(label)` presses a button of a
    notification on show, through dunst's context menu. With `keep`, notifications stay on show
    until closed."""

    # dunst's context menu program: it gets one line per button, "#LABEL (SUMMARY) [ID,ACTION]", and
    # answers with the chosen line. This one records the lines and picks the label in the file "choice".
    PICKER = """#!/bin/sh
dir=$(dirname "$0")
cat > "$dir/menu.part"
grep -F -m1 "#$(cat "$dir/choice") (" "$dir/menu.part"
mv "$dir/menu.part" "$dir/menu"
"""

    def __init__(self, keep=False):
        self.dir = tempfile.mkdtemp(prefix="kelvo-dunst-")
        picker = os.path.join(self.dir, "picker")
        with open(picker, "w") as f:
            f.write(self.PICKER)
        os.chmod(picker, 0o755)
        config = os.path.join(self.dir, "dunstrc")
        with open(config, "w") as f:
            # Every notification on show at once, and all of them kept once closed.
            f.write(f"[global]\n    notification_limit = 0\n    history_length = 0\n    dmenu = {picker}\n")
            if keep:
                f.write("[urgency_normal]\n    timeout = 0\n")
        self.proc = subprocess.Popen(["dunst", "-config", config], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        # Asked before it owns its name, the bus would start another dunst (it is D-Bus activatable).
        wait_for(lambda: _notification_server_pid() == self.proc.pid, what="this dunst owning the notifications name")

    def received(self):
        # Notifications on show join the history once closed; the history lists the newest first.
        subprocess.run(["dunstctl", "close-all"], check=True)
        history = json.loads(subprocess.run(["dunstctl", "history"], capture_output=True, text=True,
                                            check=True).stdout)["data"][0]
        items = sorted(history, key=lambda n: n["id"]["data"])
        return [{"summary": n["summary"]["data"], "body": n["body"]["data"], "app_name": n["appname"]["data"]}
                for n in items]

    def on_show(self):
        return int(subprocess.run(["dunstctl", "count", "displayed"], capture_output=True, text=True,
                                  check=True).stdout)

    def press(self, label):
        """Presses the button of that label on the notification on show; returns the menu's lines."""
        menu = os.path.join(self.dir, "menu")
        if os.path.exists(menu):
            os.remove(menu)
        with open(os.path.join(self.dir, "choice"), "w") as f:
            f.write(label)
        subprocess.run(["dunstctl", "context"], check=True)
        wait_for(lambda: os.path.exists(menu), what="dunst's context menu")
        with open(menu) as f:
            return [line for line in f.read().splitlines() if line]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)
