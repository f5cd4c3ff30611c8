"""start-up: launch → tray item on the session bus and the root page's
DOMContentLoaded, against WebKitGTK's MiniBrowser launched on the same built
page. Both are launched the same way, by WebKitWebDriver on a session request
(the only way to read the page's own DOMContentLoaded time), so both carry
the same automation cost."""
import os
import subprocess
import threading
import time

from gi.repository import Gio, GLib
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.options import ArgOptions

from common import AGENT, APP_ID, MINIBROWSER, PageServer, interleave, median, save, show, wait_for
from harness.agent import Agent, free_port, _port_open

RUNS = int(os.environ.get("KELVO_BENCH_STARTUP_RUNS", "10"))
GOAL = 1.1
DCL = "return performance.timing.domContentLoadedEventEnd"


class Launch(ArgOptions):
    def __init__(self, browser, binary, args):
        super().__init__()
        self.caps = {"browserName": browser, "webkitgtk:browserOptions": {"binary": binary, "args": args}}

    def to_capabilities(self):
        return self.caps

    @property
    def default_capabilities(self):
        return {}


def tray_up(bus):
    try:
        owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetNameOwner", GLib.Variant("(s)", (APP_ID,)), None, 0, 1000, None).unpack()[0]
        bus.call_sync(owner, "/org/ayatana/NotificationItem/main", "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Id")), None, 0, 1000, None)
        return True
    except GLib.Error:
        return False


def launch(options, url=None, watch_tray=False):
    """Seconds from the launch request to the page's DOMContentLoaded (and the tray item)."""
    port = free_port()
    wd = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: _port_open(port), what="WebKitWebDriver")
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        tray_at = {}

        def watch():
            while time.time() - t0 < 60 and not tray_up(bus):
                time.sleep(0.005)
            tray_at["t"] = time.time()

        t0 = time.time()
        watcher = threading.Thread(target=watch) if watch_tray else None
        if watcher:
            watcher.start()
        driver = webdriver.Remote(f"http://127.0.0.1:{port}", options=options)
        try:
            if url:
                driver.get(url)
            dcl = wait_for(lambda: driver.execute_script(DCL), what="DOMContentLoaded") / 1000
            if watcher:
                watcher.join()
                dcl = max(dcl, tray_at["t"])
            return round(dcl - t0, 4)
        finally:
            owner = Agent.__new__(Agent)
            owner.bus = bus
            pid = owner.pid() if watch_tray and owner.owner() else None
            try:
                driver.quit()
            except WebDriverException:
                pass  # the agent's hidden main window refuses the close; it is ended below
            if pid and owner.owner():
                os.kill(pid, 15)
            if watch_tray:
                wait_for(lambda: owner.owner() is None, what="agent gone")
    finally:
        wd.terminate()
        wd.wait(10)


def main():
    server = PageServer()
    try:
        results = interleave(RUNS, {
            "agent": lambda: launch(Launch("Kelvo Time", AGENT, ["--automation"]), watch_tray=True),
            "minibrowser": lambda: launch(Launch("MiniBrowser", MINIBROWSER, ["--automation"]), url=server.url),
        })
    finally:
        server.stop()
    a, b = median(results["agent"]), median(results["minibrowser"])
    show("start-up kelvo-time (s)", a, "MiniBrowser", b)
    save("startup", {"agent_s": a, "minibrowser_s": b, "ratio": a / b, "samples": results, "runs": RUNS,
                     "goal": f"<= {GOAL} x MiniBrowser", "met": a / b <= GOAL})


if __name__ == "__main__":
    main()
