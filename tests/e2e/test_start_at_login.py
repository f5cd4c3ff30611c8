"""Start at login against the real agent: the autostart entry is the one
truth, turned on by the first registration, shown and changed by the tray's
check item and the Settings screen's switch alike, followed when the desktop edits
it, left alone by sign-out and never turned back on by the agent. Then a login
in a fresh session through dex, a real autostart runner: the agent starts
hidden in the tray, minimised in the taskbar where no tray host runs, and not
at all when the entry is off."""
import json
import os
import shutil
import subprocess
import sys

import pytest
from gi.repository import Gio

from harness.agent import AGENT, APP_ID, Agent, wait_for
from harness.dashboard_steps import Dunst
from harness.pages import (WELCOME, clear_keyring, click, open_window, page_text, register_device, sign_in, wait_dashboard,
                   wait_text)

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "../.."))
ENTRY = os.path.join(os.path.expanduser(os.environ.get("XDG_CONFIG_HOME", "~/.config")), "autostart",
                     f"{APP_ID}.desktop")
NOTICE = "Kelvo Time will start when you log in. You can turn this off under Settings."
SWITCH = "Start Kelvo Time when I log in"
ITEM = "Start at login"


def tray_item(agent: Agent):
    return dict(item for item in agent.menu_layout() if item != "-")[ITEM]


_SWITCH = """
const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);
const input = label && document.getElementById(label.htmlFor);
"""


def switch_on(agent: Agent):
    """The switch's state, or None while the Settings screen is not shown."""
    return agent.driver.execute_script(_SWITCH + "return input ? input.checked : null;", SWITCH)


def click_switch(agent: Agent):
    assert agent.driver.execute_script(_SWITCH + "if (!input || input.disabled) return false; input.click(); return true;",
                                       SWITCH)


def both(agent: Agent, on: bool):
    """The tray's item and the Settings screen's switch both show `on`."""
    return tray_item(agent) is on and switch_on(agent) is on


def entry_on():
    if not os.path.exists(ENTRY):
        return False
    text = open(ENTRY).read()
    return "Hidden=true" not in text and "X-GNOME-Autostart-enabled=false" not in text


def test_registration_turns_it_on_and_tray_switch_and_desktop_share_it(devserver):
    clear_keyring()
    agent = Agent()
    try:
        open_window(agent)
        assert tray_item(agent) is False and not os.path.exists(ENTRY)
        sign_in(agent)
        register_device(agent)
        wait_text(agent, NOTICE)
        wait_dashboard(agent)
        written = open(ENTRY).read()
        assert f"\nExec={AGENT} --background\n" in written
        check = subprocess.run(["desktop-file-validate", ENTRY], capture_output=True, text=True)
        assert (check.returncode, check.stdout + check.stderr) == (0, "")
        click(agent, "Settings")
        wait_for(lambda: both(agent, True), what="tray and switch on")

        # The tray's item turns it off, and the switch shows it at once; then the other way round.
        agent.click_menu(ITEM)
        wait_for(lambda: not os.path.exists(ENTRY), what="entry removed by the tray")
        wait_for(lambda: both(agent, False), what="switch off after the tray")
        click_switch(agent)
        wait_for(entry_on, what="entry written by the switch")
        wait_for(lambda: both(agent, True), what="tray on after the switch")

        # The desktop's own settings, read at once: GNOME's way off, the others' way off, and back on.
        for edit, on in (("X-GNOME-Autostart-enabled=false\n", False), ("", True), ("Hidden=true\n", False), ("", True)):
            with open(ENTRY, "w") as f:
                f.write(written + edit)
            wait_for(lambda: both(agent, on), what=f"both {'on' if on else 'off'} after the desktop wrote {edit!r}")

        # The user turns it off; a later registration (another workspace) leaves it off.
        agent.click_menu(ITEM)
        wait_for(lambda: both(agent, False), what="off again")
        agent.driver.execute_script("document.querySelector('.settings-screen__back').click()")
        click(agent, "Switch")
        wait_text(agent, "Northwind Studio")
        click(agent, "Northwind Studio")
        register_device(agent)
        wait_dashboard(agent)
        assert "Northwind Studio" in page_text(agent)
        click(agent, "Settings")
        assert not os.path.exists(ENTRY)
        wait_for(lambda: both(agent, False), what="still off after the registration")

        # Sign-out leaves it as it is: it belongs to the computer.
        click_switch(agent)
        wait_for(entry_on, what="on again")
        before = open(ENTRY).read()
        agent.driver.execute_script("document.querySelector('.settings-screen__back').click()")
        click(agent, "Sign out")
        wait_text(agent, "Sign out?")
        agent.driver.execute_script(
            "[...document.querySelectorAll('.dialog button')].find(b => b.innerText.trim() === 'Sign out').click()")
        wait_text(agent, WELCOME)
        assert open(ENTRY).read() == before and tray_item(agent) is True
    finally:
        agent.quit()


def entry_from_the_agent(tmp_path, on):
    """The entry as the real agent writes it (the switch's command), copied out; None when off."""
    agent = Agent()
    try:
        wait_for(agent.owner, what="agent on the session bus")
        assert agent.invoke("set_start_at_login", {"enabled": on}) == {"ok": on}
    finally:
        agent.quit()
    if not on:
        assert not os.path.exists(ENTRY)
        return None
    copy = tmp_path / "entry.desktop"
    copy.write_text(open(ENTRY).read())
    return str(copy)


def login(entry, expect_agent, tray_host=True):
    """dex in a fresh private session (its own X server, bus and home), as at login."""
    args = [os.path.join(ROOT, "scripts/with-session")] + ([] if tray_host else ["--no-tray-host"])
    env = {k: v for k, v in os.environ.items() if k not in ("KELVO_IN_SESSION", "KELVO_KEEP_DISPLAY")}
    env["PYTHONPATH"] = os.path.join(ROOT, "tests")  # the script imports the shared harness
    run = subprocess.run([*args, sys.executable, os.path.join(os.path.dirname(__file__), "login_session.py"),
                          entry or "-", "1" if expect_agent else "0"], capture_output=True, text=True, timeout=180,
                         env=env)
    assert run.returncode == 0, run.stderr[-3000:]
    return json.loads(run.stdout.strip().splitlines()[-1])


def test_dex_at_login_starts_it_hidden_in_the_tray(tmp_path):
    report = login(entry_from_the_agent(tmp_path, True), expect_agent=True)
    assert report["tray_host"] and report["dex_status"] == 0
    assert f"Executing command: {AGENT} --background" in report["dex"], report["dex"]
    assert report["command"] == [AGENT, "--background"]
    # The window was never shown, not even for a moment: nothing came up over the user's work.
    assert report["windows"] and all(w["map_state"] == "IsUnMapped" and not w["ever_managed"]
                                     for w in report["windows"]), report["windows"]


def test_dex_at_login_without_a_tray_host_minimises_it_into_the_taskbar(tmp_path):
    report = login(entry_from_the_agent(tmp_path, True), expect_agent=True, tray_host=False)
    assert not report["tray_host"]
    assert report["command"] == [AGENT, "--background"]
    [main] = [w for w in report["windows"] if w["ever_managed"]]
    assert "Iconic" in main["wm_state"] and main["map_state"] == "IsUnMapped", main
    assert "_NET_WM_STATE_HIDDEN" in main["net_wm_state"] and "SKIP_TASKBAR" not in main["net_wm_state"], main
    # A panel that appears later takes it: the window leaves the taskbar for the tray, and opens from there.
    assert all("Iconic" not in w["wm_state"] and "Normal" not in w["wm_state"] for w in report["windows_after_host"])
    [shown] = [w for w in report["windows_after_open"] if w["map_state"] == "IsViewable"]
    assert "Normal" in shown["wm_state"] and "_NET_WM_STATE_HIDDEN" not in shown["net_wm_state"], shown


@pytest.mark.parametrize("how", ["turned off by the agent", "hidden by the desktop"])
def test_dex_at_login_starts_nothing_when_off(tmp_path, how):
    entry = entry_from_the_agent(tmp_path, how == "hidden by the desktop")
    if entry:
        with open(entry, "a") as f:
            f.write("Hidden=true\n")
    report = login(entry, expect_agent=False)
    assert report["dex_status"] == 0
    # dex names every program it runs ("Executing command: …").
    assert "Executing" not in report["dex"] and AGENT not in report["dex"] and not report["agent_on_bus"], report


UNUSABLE = ("Kelvo Time can't start at login from the folder it's installed in: its path has a % sign or "
            "characters the desktop can't read. Install it in another folder to turn this on.")


def agent_copy_in(folder):
    """The agent installed at FOLDER/kelvo-time: the path its entry must name."""
    os.makedirs(folder)
    executable = os.path.join(folder, "kelvo-time")
    shutil.copy2(AGENT, executable)
    return executable


def test_an_install_path_that_needs_quoting_starts_at_login(tmp_path):
    executable = agent_copy_in(str(tmp_path / "My Apps (Anna's)" / "bin"))
    agent = Agent(binary=executable)
    try:
        wait_for(agent.owner, what="agent on the session bus")
        assert agent.invoke("set_start_at_login", {"enabled": True}) == {"ok": True}
    finally:
        agent.quit()
    entry = tmp_path / "entry.desktop"
    entry.write_text(open(ENTRY).read())
    # GLib drops an entry whose program it cannot find: loading it means the path read back whole.
    assert Gio.DesktopAppInfo.new_from_filename(str(entry)) is not None
    report = login(str(entry), expect_agent=True)
    assert report["command"] == [executable, "--background"]


@pytest.mark.parametrize("folder", ["100% done", "%u", "line\rbreak"], ids=["percent", "field code", "carriage return"])
def test_an_install_path_no_entry_can_start_is_refused(tmp_path, folder):
    if os.path.exists(ENTRY):
        os.remove(ENTRY)
    executable = agent_copy_in(str(tmp_path / folder))
    told = Dunst()
    agent = Agent(binary=executable)
    try:
        wait_for(agent.owner, what="agent on the session bus")
        reply = agent.invoke("set_start_at_login", {"enabled": True})
        assert reply.get("error", "").startswith("cannot start at login from this path: "), reply
        assert agent.invoke("get_start_at_login") == {"ok": False}
        # The tray's item says why, and stays off.
        agent.click_menu(ITEM)
        wait_for(lambda: told.received(), what="the tray's notification")
        assert [(n["summary"], n["body"]) for n in told.received()] == [("Kelvo Time", UNUSABLE)]
        assert tray_item(agent) is False
        assert not os.path.exists(ENTRY)
    finally:
        agent.quit()
        told.stop()
