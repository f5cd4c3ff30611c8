import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from agent import APP_ID, Agent, Devserver  # noqa: E402
from screen_saver import MateScreenSaver  # noqa: E402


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
    d = Devserver()
    yield d
    d.stop()


@pytest.fixture
def screen_saver():
    """A real screen locker (MATE's, the one that runs under Xvfb), stopped afterwards."""
    s = MateScreenSaver()
    yield s
    s.stop()
