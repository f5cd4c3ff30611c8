"""An agent installed the way releases are (INSTALL_DIR/bin/kelvo-time) and
started directly, without WebDriver, so that it can update and restart itself.
Its stdout and stderr (where test builds also write the page's console) go to
a log file; its tray is reached over the session bus."""
import glob
import os
import shutil
import signal
import subprocess

from gi.repository import Gio, GLib

from harness.agent import Agent, wait_for


MARKER = ".kelvo-time-installation"


def install(folder, executable):
    """A per-user style installation holding `executable`, marked as install.sh
    marks the folder it makes; returns its directory."""
    install_dir = os.path.join(folder, "opt", "kelvo-time")
    os.makedirs(os.path.join(install_dir, "bin"))
    shutil.copy2(executable, os.path.join(install_dir, "bin", "kelvo-time"))
    with open(os.path.join(install_dir, MARKER), "w") as f:
        f.write("made by install.sh\n")
    return install_dir


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0") if a]


def leftovers(install_dir):
    """Staging and kept-old trees next to the installation."""
    return glob.glob(install_dir + ".staging-*") + glob.glob(install_dir + ".previous")


def window_visible(title="Kelvo Time"):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True)
    return bool(found.stdout.strip())


class InstalledAgent(Agent):
    def __init__(self, install_dir, env, log_path, executable=None, args=()):
        self.install_dir = install_dir
        self.log_path = log_path
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        with open(log_path, "ab") as log:
            self.proc = subprocess.Popen([executable or os.path.join(install_dir, "bin", "kelvo-time"), *args], env=env,
                                         stdout=log, stderr=subprocess.STDOUT)

    def in_tray(self):
        try:
            return self.owner() is not None and self.tray_property("XAyatanaLabel") == "Kelvo Time"
        except GLib.Error:
            return False

    def wait_in_tray(self):
        wait_for(self.in_tray, timeout=30, what="agent in the tray")

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def warnings(self):
        return [line for line in self.output().splitlines() if "[updater] check skipped:" in line]

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(10)
        wait_for(lambda: self.owner() is None, what="killed agent gone from the bus")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        wait_for(lambda: self.owner() is None, what="agent gone from the bus")
