"""Session fixtures of the suites that drive the real agent; a suite's
conftest imports the ones it uses."""
import os
import shutil
import subprocess

import pytest

from harness.agent import APP_ID, Agent
from harness.dashboard_steps import Dunst, set_policy, start_devserver
from harness.screen_saver import MateScreenSaver


@pytest.fixture(scope="session", autouse=True)
def window_manager():
    """A window manager, so close requests and focus behave as on a desktop."""
    proc = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    yield
    proc.terminate()


@pytest.fixture(autouse=True)
def fresh_data():
    """Each test starts as a fresh installation: no outbox, no web storage, no keyring items, no autostart entry."""
    for var, default in (("XDG_DATA_HOME", "~/.local/share"), ("XDG_CACHE_HOME", "~/.cache")):
        base = os.path.expanduser(os.environ.get(var, default))
        shutil.rmtree(os.path.join(base, "com.norrel.kelvo-time"), ignore_errors=True)
    config = os.path.expanduser(os.environ.get("XDG_CONFIG_HOME", "~/.config"))
    try:
        os.remove(os.path.join(config, "autostart", f"{APP_ID}.desktop"))
    except FileNotFoundError:
        pass
    for service in ("com.norrel.kelvo-time", "kelvo-norrel-desktop"):
        subprocess.run(["secret-tool", "clear", "service", service], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    yield


@pytest.fixture
def agent():
    a = Agent()
    yield a
    a.quit()


@pytest.fixture
def devserver():
    """The reference backend with its seeded data and policy."""
    d = start_devserver()
    yield d
    d.stop()


# Without a marker the idle stop is out of the way of window and tray cases.
_DEFAULT_POLICY = {"idleDetection": {"enabled": False, "pauseTimerAfterMinutes": 60}}


@pytest.fixture
def backend(request):
    """The reference backend under a test's policy: a module or test names it with
    `@pytest.mark.backend_policy(**patch)` (the workspace policy's fields; an
    empty marker keeps the seeded policy)."""
    marker = request.node.get_closest_marker("backend_policy")
    patch = marker.kwargs if marker else _DEFAULT_POLICY
    d = start_devserver()
    if patch:
        set_policy(d, **patch)
    yield d
    d.stop()


@pytest.fixture
def screen_saver():
    """A real screen locker (MATE's, the one that runs under Xvfb), stopped afterwards."""
    s = MateScreenSaver()
    yield s
    s.stop()


@pytest.fixture
def dunst():
    """dunst on the session's bus, keeping each notification on show until closed."""
    n = Dunst(keep=True)
    yield n
    n.stop()
