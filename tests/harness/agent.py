"""Drives the real kelvo-time binary: its page through WebKitWebDriver, its
tray item through the session bus, its backend through the devserver's
control API."""
import json
import os
import socket
import subprocess
import time
import urllib.request

from gi.repository import Gio, GLib
from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions

BUILD = os.environ.get("KELVO_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
AGENT = os.path.realpath(os.path.join(BUILD, "src/kelvo-time"))
DEVSERVER = os.path.realpath(os.path.join(BUILD, "devserver/kelvo-devserver"))
APP_ID = os.environ.get("KELVO_APP_ID", "com.norrel.kelvo-time")
ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "../.."))
ARTIFACTS = os.path.join(ROOT, "artifacts")
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def faked_clock(offset):
    """The environment that sets a process's wall clock `offset` away ("+3h",
    "-3h"; libfaketime, Debian package faketime) and leaves its monotonic clock
    true. Children inherit it: the agent's web and network processes too."""
    preload = ":".join(p for p in (LIBFAKETIME, os.environ.get("LD_PRELOAD")) if p)
    return {"LD_PRELOAD": preload, "FAKETIME": offset, "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def wait_for(predicate, timeout=15.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class AgentOptions(ArgOptions):
    def __init__(self, args, binary=AGENT):
        super().__init__()
        self._args = args
        self._binary = binary

    def to_capabilities(self):
        return {
            "browserName": "Kelvo Time",
            "webkitgtk:browserOptions": {"binary": self._binary, "args": ["--automation", *self._args]},
        }

    @property
    def default_capabilities(self):
        return {}


class Agent:
    """One running agent under WebDriver. `env` is added to the agent's
    environment (through WebKitWebDriver's, which the agent it starts inherits).
    With `log_path`, WebKitWebDriver's output and so the agent's is appended
    there, for cases that scan it. `binary`: another build's agent;
    `launcher`: a command line WebKitWebDriver runs under (and so the agent),
    such as a private mount namespace."""

    def __init__(self, extra_args=(), env=None, log_path=None, binary=AGENT, launcher=()):
        self.port = free_port()
        self.log_path = log_path
        self._log = open(log_path, "ab") if log_path else None
        self.driver_proc = subprocess.Popen(
            [*launcher, "WebKitWebDriver", f"--port={self.port}"], env={**os.environ, **(env or {})},
            stdout=self._log or subprocess.DEVNULL, stderr=subprocess.STDOUT if self._log else subprocess.DEVNULL)
        wait_for(lambda: _port_open(self.port), what="WebKitWebDriver")
        self.driver = webdriver.Remote(f"http://127.0.0.1:{self.port}",
                                       options=AgentOptions(list(extra_args), binary))
        self.driver.set_script_timeout(30)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def quit(self):
        pid = self.pid() if self.owner() else None
        try:
            self.driver.quit()
        except Exception:
            pass
        self.driver_proc.terminate()
        self.driver_proc.wait(10)
        # The next test must not meet this instance on the bus.
        if pid and self.owner():
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        wait_for(lambda: self.owner() is None, what="agent gone from the bus")
        if self._log:
            self._log.close()

    # --- page ---
    def invoke(self, cmd, args=None):
        """Calls the bridge from the page; returns {'ok': value} or {'error': text}."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__kelvo.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: v === undefined ? null : v}), e => done({error: String(e)}));",
            cmd, args or {})

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"{name}.png")
        subprocess.run(["import", "-window", "root", path], check=False)
        return path

    # --- tray, over the session bus ---
    def owner(self):
        try:
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetNameOwner", GLib.Variant("(s)", (APP_ID,)), None, 0, 2000, None)
            return reply.unpack()[0]
        except GLib.Error:
            return None

    def pid(self):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetConnectionUnixProcessID", GLib.Variant("(s)", (self.owner(),)),
                                   None, 0, 2000, None)
        return reply.unpack()[0]

    def tray_property(self, name):
        reply = self.bus.call_sync(self.owner(), "/org/ayatana/NotificationItem/main",
                                   "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), None, 0, 2000, None)
        return reply.unpack()[0]

    def menu_items(self):
        menu_path = self.tray_property("Menu")
        reply = self.bus.call_sync(self.owner(), menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None, 0, 2000, None)
        _, (_, _, children) = reply.unpack()
        return [(child[0], child[1].get("label")) for child in children], menu_path

    def menu_layout(self):
        """The menu as shown: "-" for a separator, else (label, check state: True, False, or None for no check)."""
        menu_path = self.tray_property("Menu")
        reply = self.bus.call_sync(self.owner(), menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None, 0, 2000, None)
        _, (_, _, children) = reply.unpack()
        layout = []
        for _, props, _ in children:
            if props.get("type") == "separator":
                layout.append("-")
            else:
                check = props.get("toggle-state") == 1 if props.get("toggle-type") == "checkmark" else None
                layout.append((props.get("label"), check))
        return layout

    def click_menu(self, label):
        items, path = self.menu_items()
        item_id = next(i for i, text in items if text == label)
        self.bus.call_sync(self.owner(), path, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)),
                           None, 0, 2000, None)

    def open_urls(self, urls):
        """Hands URLs to the running agent over the session bus, as any
        process of the user can (what a second launch does for the desktop)."""
        path = "/" + APP_ID.replace(".", "/").replace("-", "_")
        self.bus.call_sync(self.owner(), path, "org.freedesktop.Application", "Open",
                           GLib.Variant("(asa{sv})", (list(urls), {})), None, 0, 5000, None)

    def window_visible(self, label="main"):
        return self.invoke("plugin:window|is_visible", {"label": label}).get("ok")


def desktop_file(folder):
    """The desktop file as installed for this build's agent, written into `folder`; its path."""
    config = os.path.join(ROOT, "config")
    template = next(p for p in os.listdir(config) if p.endswith(".desktop.in"))
    path = os.path.join(str(folder), template.removesuffix(".in"))
    with open(os.path.join(config, template)) as f, open(path, "w") as out:
        out.write(f.read().replace("@EXEC@", AGENT).replace("@KELVO_APP_ID@", APP_ID))
    return path


def _port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Devserver:
    def __init__(self, port=None, db=None, ttl=None, extra_args=()):
        """`ttl`: access-token lifetime in seconds (the backend's default, an hour, without it)."""
        # The port the build's interface settings point at (config/dev.env).
        self.port = port or int(os.environ.get("KELVO_DEVSERVER_PORT", "47600"))
        self.db = db or f"/tmp/kelvo-e2e-devserver-{os.getpid()}-{time.monotonic_ns()}.sqlite"
        lifetime = [] if ttl is None else ["--access-token-ttl", str(ttl)]
        self.proc = subprocess.Popen([DEVSERVER, "--port", str(self.port), "--db", self.db, *lifetime, *extra_args],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        assert "listening on" in line, f"devserver did not start: {line!r}"

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/control{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            text = r.read().decode()
            return json.loads(text) if text else None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        for suffix in ("", "-wal", "-shm", "-journal"):
            try:
                os.remove(self.db + suffix)
            except FileNotFoundError:
                pass
