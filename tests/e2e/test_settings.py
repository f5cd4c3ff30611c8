"""The dashboard in the default window (380 × 520) and the Settings screen, through the real agent.
The start form's controls are each the element at their own centre, without scrolling where nothing
else is shown (a workspace without client billing and no recent tasks), and after scrolling them into
view where a notice and the billable switch push them down; the footer and the account section never
cover them. Settings holds the switches, "What Kelvo Time shares", the connection check and the
version, each doing from there what it did on the dashboard; Escape and "‹ Back" leave it."""
import os

import pytest
from selenium.webdriver.common.keys import Keys

from harness.accessibility import accessible_controls
from harness.agent import APP_ID, Agent, wait_for
from harness.dashboard_steps import press
from harness.pages import click, open_window, page_text, register_device, sign_in, wait_dashboard, wait_text

NOTICE = "Kelvo Time will start when you log in. You can turn this off under Settings."
ENTRY = os.path.join(os.path.expanduser(os.environ.get("XDG_CONFIG_HOME", "~/.config")), "autostart",
                     f"{APP_ID}.desktop")

# Each start control, found by its accessible name, and whether it is the element at its own centre.
_CONTROLS = """
const named = (name) => [...document.querySelectorAll('button')].find((b) =>
  (b.getAttribute('aria-labelledby') && document.getElementById(b.getAttribute('aria-labelledby'))?.textContent.trim() === name)
  || b.textContent.trim() === name);
const scroll = arguments[0];
return ['Project', 'Task', 'Start timer'].map((name) => {
  const el = named(name);
  if (!el) return [name, 'missing'];
  if (scroll) el.scrollIntoView({ block: 'nearest' });
  const r = el.getBoundingClientRect();
  // Whole, not cut by the scrolling body's edge.
  const body = document.querySelector('.dashboard__body').getBoundingClientRect();
  if (r.top < body.top || r.bottom > body.bottom) return [name, `cut at ${r.top}-${r.bottom} by ${body.top}-${body.bottom}`];
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return [name, hit === el || el.contains(hit) ? 'on top' : (hit ? hit.className || hit.tagName : 'outside the window')];
});
"""


def controls(agent, scroll):
    return {name: where for name, where in agent.driver.execute_script(_CONTROLS, scroll)}


ALL_ON_TOP = {"Project": "on top", "Task": "on top", "Start timer": "on top"}


def switch(agent, label):
    """The switch's state, or None where there is none."""
    return agent.driver.execute_script(
        "const l = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);"
        "const s = l && document.getElementById(l.htmlFor); return s ? s.checked : null;", label)


def click_switch(agent, label):
    """Clicks the switch once it takes clicks (it is disabled while its last change is on its way)."""
    wait_for(lambda: agent.driver.execute_script(
        "const l = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);"
        "const s = l && document.getElementById(l.htmlFor); if (!s || s.disabled) return false; s.click(); return true;",
        label), what=f"switch {label!r} enabled")


pytestmark = pytest.mark.backend_policy()  # the seeded policy


def test_dashboard_fits_and_settings_holds_the_rest(backend):
    agent = Agent()
    try:
        open_window(agent)
        assert agent.driver.execute_script("return [window.innerWidth, window.innerHeight]") == [380, 520]
        sign_in(agent)
        register_device(agent)
        wait_dashboard(agent)

        # First registration: the notice stays (no toast that goes by itself), with client billing the
        # body scrolls, and nothing covers a control scrolled into view.
        wait_text(agent, NOTICE)
        assert controls(agent, scroll=True) == ALL_ON_TOP
        agent.screenshot("dashboard-with-notice")
        press(agent, "Dismiss: Start at login")
        wait_for(lambda: NOTICE not in page_text(agent), what="the notice dismissed")

        # The account section: who and where, Switch, Settings and Sign out; no switches.
        account = agent.driver.execute_script(
            "const s = document.querySelector('.account-section');"
            "return [[...s.querySelectorAll('button')].map((b) => b.textContent.trim()), s.querySelectorAll('[role=switch]').length]")
        assert account == [["Switch", "Settings", "Sign out"], 0]

        # A workspace without client billing and no recent tasks: all three in view, without scrolling.
        click(agent, "Switch")
        click(agent, "Northwind Studio")
        register_device(agent)
        wait_dashboard(agent)
        wait_for(lambda: "Northwind Studio" in page_text(agent), what="the other workspace")
        wait_for(lambda: controls(agent, scroll=False) == ALL_ON_TOP, what="the start form in view")
        assert agent.driver.execute_script("return document.querySelector('.dashboard__body').scrollTop") == 0
        agent.screenshot("dashboard-default-size")

        # Settings by keyboard: Enter on its button; the screen starts at its heading.
        agent.driver.execute_script(
            "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Settings').focus()")
        agent.driver.switch_to.active_element.send_keys(Keys.ENTER)
        wait_for(lambda: agent.driver.execute_script("return document.activeElement.textContent") == "Settings",
                 what="Settings open at its heading")
        text = page_text(agent)
        for expected in ("Start Kelvo Time when I log in", "Remind me when no timer is running", "What Kelvo Time shares",
                         "Check connection", "Kelvo Time 0.1.0", "Check for updates"):
            assert expected in text, expected
        assert "Open timesheet" not in text and "Attendance" not in text
        agent.screenshot("settings-default-size")

        # Each control named in the accessibility tree, as a screen reader meets it.
        wanted = {"Back", "Start Kelvo Time when I log in", "Remind me when no timer is running",
                  "What Kelvo Time shares", "Check connection", "Check for updates"}
        named = wait_for(lambda: (names := {name for _, name in accessible_controls(agent.pid())}) >= wanted and names,
                         timeout=30, what="the Settings controls in the accessibility tree")
        assert "Settings" not in named, "the dashboard's controls are gone from the tree"

        # Start at login: the same autostart entry as before.
        assert switch(agent, "Start Kelvo Time when I log in") is True and os.path.exists(ENTRY)
        click_switch(agent, "Start Kelvo Time when I log in")
        wait_for(lambda: not os.path.exists(ENTRY), what="the entry removed")
        click_switch(agent, "Start Kelvo Time when I log in")
        wait_for(lambda: os.path.exists(ENTRY), what="the entry written again")

        # The reminder switch: kept on this device, as before.
        click_switch(agent, "Remind me when no timer is running")
        assert agent.driver.execute_script("return localStorage.getItem('kelvo:no-timer-reminder:v1')") == "off"
        click_switch(agent, "Remind me when no timer is running")
        assert agent.driver.execute_script("return localStorage.getItem('kelvo:no-timer-reminder:v1')") == "on"

        # The connection check, with the waiting screen's details, against the backend on this loopback.
        press(agent, "Check connection")
        wait_text(agent, "Norrel is reachable now.", timeout=40)
        assert "Check again" in page_text(agent) and "Copy details" in page_text(agent)

        # What Kelvo Time shares, and back to Settings from it; Escape leaves Settings for the dashboard.
        press(agent, "What Kelvo Time shares")
        wait_text(agent, "What this device sent about you in the last 7 days.")
        press(agent, "Back")
        wait_text(agent, "Check for updates")
        agent.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        wait_for(lambda: "Check for updates" not in page_text(agent) and "Attendance" in page_text(agent),
                 what="back on the dashboard by Escape")
        assert agent.driver.execute_script("return document.activeElement.textContent.trim()") == "Settings"
        assert controls(agent, scroll=False) == ALL_ON_TOP
    finally:
        agent.quit()
