"""A real screen locker on the session's X server: MATE's screen saver, which
runs under Xvfb and tells its lock over D-Bus (org.mate.ScreenSaver,
ActiveChanged), locked and unlocked with its own command. Without a session
manager on the bus it never activates on its own."""
import itertools
import subprocess
import time

NAME = "org.mate.ScreenSaver"


def _command(*args):
    return subprocess.run(["mate-screensaver-command", *args], capture_output=True, text=True, timeout=10)


def _wait(predicate, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class MateScreenSaver:
    def __init__(self):
        self.proc = subprocess.Popen(["mate-screensaver", "--no-daemon"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        _wait(lambda: _command("--query").returncode == 0 and self.proc.poll() is None, "the screen saver on the bus")

    def active(self):
        return "is active" in _command("--query").stdout

    def lock(self):
        assert _command("--lock").returncode == 0
        _wait(self.active, "the screen locked")

    def unlock(self):
        assert _command("--deactivate").returncode == 0
        _wait(lambda: not self.active(), "the screen unlocked")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


_steps = itertools.cycle(["4", "-4"])


def nudge_pointer():
    """Input the X server counts, to and fro. The lock screen calls up its unlock
    dialog only once the pointer has moved a tenth of the screen's width; that
    dialog would unlock at once here (the session's user, root, needs no
    password), and a user at a lock screen stays locked."""
    step = next(_steps)
    subprocess.run(["xdotool", "mousemove_relative", "--", step, step], check=True)
