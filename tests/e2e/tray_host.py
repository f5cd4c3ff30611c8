"""The session's tray host (scripts/test-tray-host): stop it to play a desktop
without one, start one to play a panel that appears later."""
import os
import signal
import subprocess

from gi.repository import Gio, GLib

from harness.agent import wait_for

WATCHER = "org.kde.StatusNotifierWatcher"
SCRIPT = os.path.realpath(os.path.join(os.path.dirname(__file__), "../../scripts/test-tray-host"))


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION)


def watcher_pid():
    """PID of whoever owns the watcher name, or None."""
    try:
        reply = _bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", GLib.Variant("(s)", (WATCHER,)), None, 0, 2000, None)
        return reply.unpack()[0]
    except GLib.Error:
        return None


class TrayHost:
    def __init__(self):
        self.proc = subprocess.Popen([SCRIPT], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        assert self.proc.stdout.readline().strip() == "ready", "the tray host did not start"

    def items(self):
        reply = _bus().call_sync(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")),
                                 None, 0, 2000, None)
        return reply.unpack()[0]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        wait_for(lambda: watcher_pid() is None, what="tray host gone from the bus")


def stop_session_host():
    """Ends the tray host the session started; True when there was one."""
    pid = watcher_pid()
    if pid is None:
        return False
    os.kill(pid, signal.SIGTERM)
    wait_for(lambda: watcher_pid() is None, what="session tray host gone")
    return True
