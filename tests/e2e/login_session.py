"""A login as a desktop session does it, run inside a fresh private session
(scripts/with-session): a window manager, then dex, which implements the
autostart spec, runs what $XDG_CONFIG_HOME/autostart says. Prints one JSON
report: what dex ran, whether the agent came up, its window's state, and,
without a tray host, what happens when one appears later and the window is
opened from there.

  login_session.py ENTRY_FILE|- EXPECT_AGENT(0|1)
"""
import json
import os
import shutil
import subprocess
import sys

from gi.repository import Gio, GLib

from harness.agent import APP_ID, wait_for
from tray_host import TrayHost, watcher_pid


def bus_call(bus, name, path, iface, method, args):
    return bus.call_sync(name, path, iface, method, args, None, 0, 2000, None).unpack()


def set_up(bus):
    """The tray item is exported at the end of the agent's set-up."""
    try:
        bus_call(bus, APP_ID, "/org/ayatana/NotificationItem/main", "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Title")))
        return True
    except GLib.Error:
        return False


def x(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=20).stdout


def windows(pid):
    """Every top-level window of the agent named like its main window, with its state as the desktop sees it.
    "ever_managed": openbox marks each window it takes on (_OB_APP_*) and keeps the mark after it is
    withdrawn, so a window shown for a moment and hidden again still carries it."""
    found = []
    for xid in x("xdotool", "search", "--pid", str(pid), "--name", "^Kelvo Time$").split():
        found.append({
            "ever_managed": "_OB_APP_TITLE" in x("xprop", "-id", xid),
            "wm_state": x("xprop", "-id", xid, "WM_STATE").strip(),
            "net_wm_state": x("xprop", "-id", xid, "_NET_WM_STATE").strip(),
            "map_state": next((line.split(":", 1)[1].strip() for line in x("xwininfo", "-id", xid).splitlines()
                               if "Map State:" in line), ""),
        })
    return found


def settle(condition):
    """Waits for what the agent should bring about; the test judges the state reported afterwards."""
    try:
        wait_for(condition)
    except AssertionError:
        pass


def main():
    entry, expect_agent = sys.argv[1], sys.argv[2] == "1"
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = {}
    try:
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                 what="the window manager")
        autostart = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")
        os.makedirs(autostart, exist_ok=True)
        if entry != "-":
            shutil.copy(entry, os.path.join(autostart, f"{APP_ID}.desktop"))
        # The system's own autostart folder (/etc/xdg/autostart) starts other programs, not ours: left out.
        system = os.path.join(os.environ["HOME"], "system-config")
        os.makedirs(system, exist_ok=True)
        # To a file, not a pipe: the programs dex starts keep its output open.
        log = os.path.join(os.environ["HOME"], "dex.log")
        with open(log, "w") as out:
            dex = subprocess.run(["dex", "-a", "-e", "XFCE", "-v"], stdout=out, stderr=subprocess.STDOUT, timeout=30,
                                 env=dict(os.environ, XDG_CONFIG_DIRS=system))
        report["dex"] = open(log).read()
        report["dex_status"] = dex.returncode
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        report["tray_host"] = watcher_pid() is not None
        if not expect_agent:
            report["agent_on_bus"] = set_up(bus)
            return report
        wait_for(lambda: set_up(bus), timeout=60, what="the agent set up")
        pid = bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", GLib.Variant("(s)", (APP_ID,)))[0]
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            report["command"] = [a.decode() for a in f.read().split(b"\0") if a]
        if not report["tray_host"]:
            # The window manager takes the window into the taskbar after set-up.
            settle(lambda: any("Iconic" in w["wm_state"] for w in windows(pid)))
        report["windows"] = windows(pid)
        if not report["tray_host"]:
            host = TrayHost()
            try:
                settle(lambda: not any(s in w["wm_state"] for w in windows(pid) for s in ("Iconic", "Normal")))
                report["windows_after_host"] = windows(pid)
                # And the tray's way back in: "Open Kelvo Time", here through the same action.
                subprocess.run(["gapplication", "action", APP_ID, "open"], check=True, timeout=20)
                settle(lambda: any(w["map_state"] == "IsViewable" for w in windows(pid)))
                report["windows_after_open"] = windows(pid)
            finally:
                host.stop()
        subprocess.run(["gapplication", "action", APP_ID, "quit"], check=True, timeout=20)
        wait_for(lambda: not os.path.exists(f"/proc/{pid}"), what="the agent gone")
        return report
    finally:
        wm.terminate()
        wm.wait(10)


if __name__ == "__main__":
    print(json.dumps(main()))
