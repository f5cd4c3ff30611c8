"""The mini timer's pin where the desktop cannot keep a window on top: the
real agent drawing through GTK's Wayland backend on a headless compositor
(sway, whose shell protocol, like GNOME's, has no "keep above" request)
shows the pin disabled and says why, instead of a pin that does nothing.
Under X11 the pin works; tests/e2e/test_mini_timer.py shows it there."""
import pytest

import compositors as c
from agent_session import agent_in
from harness.dashboard_steps import open_main, sign_in_to_dashboard, start_timer
from harness.fixtures import backend, fresh_data  # noqa: F401 (fixtures: a fresh installation, a backend)
from harness.windows import collapse, switch_to_page, window_op

PIN_UNAVAILABLE = "Your desktop doesn't allow keeping windows on top"


@pytest.fixture
def sway():
    comp = c.start_sway()
    yield comp
    comp.stop()


def pin(agent):
    """The pin button's disabled flag and title."""
    return agent.driver.execute_script(
        "const b = [...document.querySelectorAll('button')].find((b) => ['Pin', 'Unpin'].includes(b.textContent.trim()));"
        "return b ? [b.disabled, b.title] : null;")


def test_pin_is_disabled_where_windows_cannot_stay_on_top(sway, backend):
    agent = agent_in(sway, "wayland")
    try:
        open_main(agent)
        assert agent.invoke("can_keep_windows_on_top") == {"ok": False}
        sign_in_to_dashboard(agent)
        start_timer(agent)
        collapse(agent)
        c.wait_for(lambda: "mini-timer" in window_op(agent, "get_all_windows"), what="mini timer created")
        c.wait_for(lambda: switch_to_page(agent, "mini-timer"), what="mini timer page reachable")
        c.wait_for(lambda: pin(agent), timeout=20, what="the pin with a running timer")
        assert pin(agent) == [True, PIN_UNAVAILABLE]
    finally:
        agent.quit()
