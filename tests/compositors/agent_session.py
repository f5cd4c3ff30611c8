"""The real agent in a compositor's session, for the suites that drive it
there: started under WebDriver as a client of the compositor, with a fresh
data folder and keyring."""
import os
import shutil
import subprocess

from harness.agent import Agent


def fresh_agent_data():
    base = os.path.expanduser(os.environ.get("XDG_DATA_HOME", "~/.local/share"))
    shutil.rmtree(os.path.join(base, "com.norrel.kelvo-time"), ignore_errors=True)
    subprocess.run(["secret-tool", "clear", "service", "com.norrel.kelvo-time"], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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
