"""The mini timer window against the real agent: created by the collapse
control as a small undecorated always-on-top window, shown again by later
collapses, and its pin, stop and expand controls."""
import subprocess
import time

from harness.agent import Agent, wait_for
from harness.dashboard_steps import button_state, open_main, press, sign_in_to_dashboard, start_timer, text_present
from harness.windows import collapse, switch_to_page, window_op


def kept_above():
    """Whether the window manager keeps the shown mini timer above others (X11: _NET_WM_STATE_ABOVE)."""
    def xprop(xid, *names):
        return subprocess.run(["xprop", "-id", xid, *names], capture_output=True, text=True).stdout

    xids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kelvo Time$"], capture_output=True,
                          text=True).stdout.split()
    [mini] = [xid for xid in xids if '"mini-timer"' in xprop(xid, "WM_WINDOW_ROLE")]
    return "_NET_WM_STATE_ABOVE" in xprop(mini, "_NET_WM_STATE")


def test_collapse_pin_stop_and_expand(backend, agent: Agent):
    open_main(agent)
    sign_in_to_dashboard(agent)
    start_timer(agent)

    collapse(agent)
    wait_for(lambda: window_op(agent, "is_visible") if "mini-timer" in window_op(agent, "get_all_windows") else False,
             what="mini timer shown")
    wait_for(lambda: window_op(agent, "is_visible", "main") is False, what="main window hidden")
    assert window_op(agent, "inner_size") == {"width": 320, "height": 96}
    assert window_op(agent, "is_always_on_top") is True
    assert window_op(agent, "is_decorated") is False
    assert window_op(agent, "is_resizable") is False

    # A second collapse while the mini timer is hidden shows the same window again.
    window_op(agent, "hide")
    window_op(agent, "show", "main")
    collapse(agent)
    wait_for(lambda: window_op(agent, "is_visible"), what="mini timer shown again")
    wait_for(lambda: window_op(agent, "is_visible", "main") is False, what="main window hidden again")
    assert window_op(agent, "get_all_windows").count("mini-timer") == 1

    assert wait_for(lambda: switch_to_page(agent, "mini-timer"), what="mini timer page reachable")
    # The tester's one assigned task, under its project.
    wait_for(lambda: text_present(agent, "Review privacy copy") and text_present(agent, "DESKTOP AGENT"),
             timeout=20, what="running timer in the mini timer")
    time.sleep(1)  # let the window paint before the screenshot
    agent.screenshot("mini-timer-running")

    # Under X11 the pin works: the window manager is asked, and keeps the window above or not.
    assert agent.invoke("can_keep_windows_on_top") == {"ok": True}
    assert button_state(agent, "Pin") == "Unpin from top"
    wait_for(kept_above, what="the window manager keeping the mini timer above")
    press(agent, "Pin")
    wait_for(lambda: window_op(agent, "is_always_on_top") is False, what="mini timer not on top")
    wait_for(lambda: not kept_above(), what="the window manager no longer keeping it above")
    assert button_state(agent, "Unpin") == "Pin on top"
    press(agent, "Unpin")
    wait_for(lambda: window_op(agent, "is_always_on_top") is True, what="mini timer on top again")
    wait_for(kept_above, what="kept above again")

    press(agent, "Expand to full timer window")
    wait_for(lambda: window_op(agent, "is_visible", "main"), what="main window shown by expand")
    wait_for(lambda: window_op(agent, "is_visible") is False, what="mini timer hidden by expand")

    collapse(agent)
    wait_for(lambda: window_op(agent, "is_visible"), what="mini timer shown for the stop")
    switch_to_page(agent, "mini-timer")
    press(agent, "Stop")
    stop = wait_for(lambda: next((a for a in backend.control("GET", "/applied")["applied"]
                                  if a["kind"] == "timer_stop"), None), what="timer stop received")
    assert stop["idempotency_key"].startswith("timer_stop-")
    wait_for(lambda: window_op(agent, "is_visible") is False, what="mini timer hidden after stop")
    assert window_op(agent, "is_visible", "main") is False
    assert text_present(agent, "No active timer")
