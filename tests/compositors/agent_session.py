"""The real agent in a compositor's session, for the suites that drive it
there: started under WebDriver as a client of the compositor (a fresh data
folder and keyring come from the harness's `fresh_data`)."""
import os

from harness.agent import Agent


def agent_in(compositor, gdk_backend):
    """The agent reaching the compositor through an absolute WAYLAND_DISPLAY. With
    gdk_backend "x11" it draws on the session's Xvfb, as an X program under
    Xwayland would; with "wayland" it is the compositor's own client."""
    saved = dict(os.environ)
    os.environ.update(WAYLAND_DISPLAY=os.path.join(compositor.runtime, compositor.socket),
                      XDG_SESSION_TYPE="wayland", GDK_BACKEND=gdk_backend)
    if gdk_backend == "wayland":
        os.environ.pop("DISPLAY", None)
    try:
        return Agent()  # WebKitWebDriver hands its environment to the agent
    finally:
        os.environ.clear()
        os.environ.update(saved)
