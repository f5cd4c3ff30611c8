"""The shell as a user meets it: tray item and menu, the main window that
only ever hides, single instance, quitting, and the embedded pages."""
import subprocess

from harness.agent import AGENT, Agent, wait_for
from installed_agent import command_line

from harness.procfs import tree

from gi.repository import Gio, GLib


def test_fresh_start_shows_tray_item_and_no_window(agent: Agent):
    wait_for(agent.owner, what="agent on the session bus")
    assert agent.tray_property("XAyatanaLabel") == "Kelvo Time"
    assert agent.tray_property("Title") == "Kelvo Time"
    # The two items keep their places; start at login sits between them, set apart.
    assert agent.menu_layout() == [("Open Kelvo Time", None), "-", ("Start at login", False), "-",
                                   ("Quit Kelvo Time", None)]
    assert agent.window_visible("main") is False
    assert agent.invoke("plugin:window|get_all_windows") == {"ok": ["main"]}


def test_open_shows_main_window_with_its_page(agent: Agent):
    wait_for(agent.owner)
    agent.click_menu("Open Kelvo Time")
    wait_for(lambda: agent.window_visible("main"), what="main window shown")
    assert agent.driver.title == "Kelvo Time"
    assert agent.invoke("plugin:window|inner_size", {"label": "main"}) == {"ok": {"width": 380, "height": 520}}
    agent.screenshot("shell-main-window")


def test_close_request_hides_and_reopen_keeps_the_page(agent: Agent):
    wait_for(agent.owner)
    agent.click_menu("Open Kelvo Time")
    wait_for(lambda: agent.window_visible("main"))
    agent.driver.execute_script("window.__stateMarker = 'kept';")
    # A close request as a window manager sends it (WM_DELETE_WINDOW).
    subprocess.run(["wmctrl", "-c", "Kelvo Time"], check=True)
    wait_for(lambda: agent.window_visible("main") is False, what="main window hidden")
    assert agent.owner(), "the process lives on"
    agent.click_menu("Open Kelvo Time")
    wait_for(lambda: agent.window_visible("main"))
    assert agent.driver.execute_script("return window.__stateMarker") == "kept"


def test_second_launch_shows_the_running_instance(agent: Agent):
    wait_for(agent.owner)
    second = subprocess.run([AGENT], timeout=20)
    assert second.returncode == 0
    wait_for(lambda: agent.window_visible("main"), what="main window shown by the second launch")


def test_the_page_runs_without_writable_code(agent: Agent):
    # The engine's JIT would give the page's process memory that is writable
    # and executable at once; the agent runs its pages in the interpreter.
    wait_for(agent.owner)
    agent.click_menu("Open Kelvo Time")
    wait_for(lambda: agent.window_visible("main"))
    assert agent.driver.execute_script("let n = 0; for (let i = 0; i < 200000; i++) n += i; return n") == 19999900000
    web = [pid for pid in tree(agent.pid()) if "WebProcess" in " ".join(command_line(pid))]
    assert web, "no web process under the agent"
    for pid in web:
        with open(f"/proc/{pid}/maps") as maps:
            assert [line for line in maps if line.split()[1].startswith("rwx")] == []


def test_unknown_path_serves_the_root_page(agent: Agent):
    wait_for(agent.owner)
    agent.driver.get("kelvo-app://localhost/no/such/page/")
    assert agent.driver.title == "Kelvo Time"
    assert agent.driver.execute_script("return document.documentElement.lang") == "en"


def test_quit_ends_the_process_with_status_zero():
    proc = subprocess.Popen([AGENT])
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    class Direct(Agent):
        def __init__(self):
            self.bus = bus

    direct = Direct()
    wait_for(direct.owner, what="agent on the session bus")
    wait_for(lambda: _has_tray(direct), what="tray item")
    direct.click_menu("Quit Kelvo Time")
    assert proc.wait(15) == 0


def _has_tray(agent):
    try:
        return agent.tray_property("XAyatanaLabel") == "Kelvo Time"
    except GLib.Error:
        return False
