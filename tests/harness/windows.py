"""The agent's windows through its window commands and WebDriver's handles."""
from harness.dashboard_steps import press


def window_op(agent, op, label="mini-timer"):
    reply = agent.invoke(f"plugin:window|{op}", {"label": label})
    assert "ok" in reply, reply
    return reply["ok"]


def switch_to_page(agent, label):
    """Points the WebDriver session at the page of the window with that label."""
    for handle in agent.driver.window_handles:
        agent.driver.switch_to.window(handle)
        if agent.driver.execute_script("return window.__kelvo && window.__kelvo.label") == label:
            return True
    return False


def collapse(agent):
    """The main window's collapse control: the mini timer in its place."""
    switch_to_page(agent, "main")
    press(agent, "Collapse to compact timer bar")
