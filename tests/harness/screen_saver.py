"""A real screen locker on the session's X server: MATE's screen saver, which
runs under Xvfb and tells its lock over D-Bus (org.mate.ScreenSaver,
ActiveChanged), locked and unlocked with its own command. Without a session
manager on the bus it never activates on its own."""
import itertools
import subprocess

from harness.agent import wait_for

NAME = "org.mate.ScreenSaver"


def _command(*args):
    return subprocess.run(["mate-screensaver-command", *args], capture_output=True, text=True, timeout=10)


class MateScreenSaver:
    def __init__(self):
        self.proc = subprocess.Popen(["mate-screensaver", "--no-daemon"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for(lambda: _command("--query").returncode == 0 and self.proc.poll() is None, what="the screen saver on the bus")

    def active(self):
        return "is active" in _command("--query").stdout

    def lock(self):
        assert _command("--lock").returncode == 0
        wait_for(self.active, what="the screen locked")

    def unlock(self):
        assert _command("--deactivate").returncode == 0
        wait_for(lambda: not self.active(), what="the screen unlocked")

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
