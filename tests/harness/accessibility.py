"""The agent's controls as the accessibility tree (AT-SPI) shows them to a screen reader."""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def accessible_controls(pid):
    """(role, name) of the buttons and switches the accessibility tree shows for the agent's process."""
    found = []

    def walk(node, depth):
        if node is None or depth > 80:
            return
        role = node.get_role_name()
        if role in ("push button", "toggle button", "check box", "switch"):
            found.append((role, node.get_name()))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, 0)
    return found
