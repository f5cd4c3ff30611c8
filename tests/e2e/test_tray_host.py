"""A desktop without a tray host (stock GNOME, a bare X server) must still let
the user reach the agent: the window shows at start, sits in the taskbar and
minimises on close. A host appearing later gets the tray item, and the agent
behaves as a tray agent again. The desktop file's actions reach the running
agent over D-Bus."""
import subprocess

import pytest
from gi.repository import Gio, GLib

from harness.agent import AGENT, APP_ID, Agent, desktop_file, wait_for
from tray_host import TrayHost, stop_session_host

@pytest.fixture
def no_tray_host():
    had_one = stop_session_host()
    yield
    if had_one:
        TrayHost()  # back for the tests after this one; it ends with the session bus


def window_id(pid):
    """The agent's main window while it is mapped (WebKit keeps unmapped windows of the same name)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Kelvo Time$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def skips_taskbar(xid):
    state = subprocess.run(["xprop", "-id", xid, "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return "_NET_WM_STATE_SKIP_TASKBAR" in state


def minimized(agent):
    return agent.invoke("plugin:window|is_minimized", {"label": "main"}).get("ok")


def close_main_window():
    # A close request as a window manager sends it (WM_DELETE_WINDOW).
    subprocess.run(["wmctrl", "-c", "Kelvo Time"], check=True)


def test_without_tray_host_window_is_shown_in_taskbar_and_close_minimises(no_tray_host, agent: Agent):
    wait_for(agent.owner, what="agent on the session bus")
    wait_for(lambda: agent.window_visible("main"), what="main window shown at start")
    xid = wait_for(lambda: window_id(agent.pid()), what="main window on the X server")
    assert not skips_taskbar(xid)
    agent.screenshot("tray-host-none-at-start")

    close_main_window()
    wait_for(lambda: minimized(agent), what="main window minimised")
    assert agent.window_visible("main") is True, "minimised, not hidden"
    assert agent.owner(), "the process lives on"

    subprocess.run(["gapplication", "action", APP_ID, "open"], check=True, timeout=20)
    wait_for(lambda: not minimized(agent), what="main window restored")
    assert agent.window_visible("main") is True


def test_tray_host_appearing_later_gets_the_item_and_the_agent_hides_again(no_tray_host, agent: Agent):
    wait_for(agent.owner)
    wait_for(lambda: agent.window_visible("main"), what="main window shown at start")
    xid = wait_for(lambda: window_id(agent.pid()))
    host = TrayHost()
    try:
        item = agent.owner() + "/org/ayatana/NotificationItem/main"
        wait_for(lambda: item in host.items(), what="tray item registered with the new host")
        wait_for(lambda: skips_taskbar(xid), what="window out of the taskbar")
        close_main_window()
        wait_for(lambda: agent.window_visible("main") is False, what="main window hidden")
        assert not minimized(agent)
        agent.click_menu("Open Kelvo Time")
        wait_for(lambda: agent.window_visible("main"), what="shown from the tray menu")
        close_main_window()
        wait_for(lambda: agent.window_visible("main") is False)
    finally:
        host.stop()
    # The panel went away under a hidden window: back in the taskbar, minimised.
    wait_for(lambda: agent.window_visible("main") and minimized(agent), what="window back, minimised")
    wait_for(lambda: not skips_taskbar(xid), what="window back in the taskbar")


def _set_up():
    """The tray item is exported at the end of set-up, right before the window hides."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    try:
        bus.call_sync(APP_ID, "/org/ayatana/NotificationItem/main", "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Title")), None, 0, 2000, None)
        return True
    except GLib.Error:
        return False


def run_action(how, action, tmp_path):
    if how == "gapplication":
        subprocess.run(["gapplication", "action", APP_ID, action], check=True, timeout=20)
    else:
        # What a dock or launcher does with the desktop file's action.
        info = Gio.DesktopAppInfo.new_from_filename(desktop_file(tmp_path))
        assert action in info.list_actions()
        info.launch_action(action, None)


@pytest.mark.parametrize("how", ["gapplication", "desktop file"])
def test_desktop_actions_open_and_quit_the_running_agent(how, tmp_path):
    agent = subprocess.Popen([AGENT])
    try:
        wait_for(_set_up, what="agent set up")
        assert not window_id(agent.pid), "a tray host is on the bus: the agent starts hidden"
        run_action(how, "open", tmp_path)
        xid = wait_for(lambda: window_id(agent.pid), what="window opened by the action")
        assert skips_taskbar(xid)
        run_action(how, "quit", tmp_path)
        assert agent.wait(15) == 0
    finally:
        if agent.poll() is None:
            agent.kill()
            agent.wait()


def test_open_and_quit_options_without_a_running_agent():
    assert subprocess.run([AGENT, "--quit"], timeout=20).returncode == 0, "nothing to quit"
    agent = subprocess.Popen([AGENT, "--open"])
    try:
        wait_for(lambda: window_id(agent.pid), what="started with its window shown")
        assert subprocess.run([AGENT, "--quit"], timeout=20).returncode == 0
        assert agent.wait(15) == 0
    finally:
        if agent.poll() is None:
            agent.kill()
            agent.wait()
