"""Real compositors started headless for the activity probe's suites, each on
its own socket in its own runtime directory, and the probe itself as a
process (kelvo-activity-probe) that answers one question per line."""
import os
import pwd
import shutil
import subprocess
import tempfile
import time

from gi.repository import Gio, GLib

from harness.agent import wait_for  # noqa: F401 (the compositor suites take it from here)

BUILD = os.environ.get("KELVO_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
PROBE = os.path.realpath(os.path.join(BUILD, "tests/compositors/kelvo-activity-probe"))
KWIN_FAKE_INPUT = os.path.realpath(os.path.join(BUILD, "tests/compositors/kelvo-kwin-fake-input"))
# sway refuses to run as root: it runs as this unprivileged account.
SWAY_USER = "kelvo-compositor"


class Compositor:
    """A compositor process; `env` is what its clients need to reach it."""

    def __init__(self, name):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix=f"kelvo-{name}-")
        self.runtime = os.path.join(self.dir, "run")
        os.mkdir(self.runtime, 0o700)
        self.socket = f"wayland-kelvo-{name}"
        self.procs = []
        self.log = open(os.path.join(self.dir, "log"), "wb")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket,
                        XDG_SESSION_TYPE="wayland")

    def spawn(self, args, env):
        proc = subprocess.Popen(args, env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(proc)
        return proc

    def wait_ready(self, timeout=30):
        path = os.path.join(self.runtime, self.socket)
        wait_for(lambda: os.path.exists(path) and self.procs[-1].poll() is None, timeout=timeout,
                 what=f"{self.name} socket ({self.tail()})")
        time.sleep(0.5)  # the socket is made before the globals are all there

    def tail(self):
        self.log.flush()
        with open(os.path.join(self.dir, "log"), "rb") as f:
            return f.read()[-600:].decode(errors="replace")

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, 15)
                except ProcessLookupError:
                    pass
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, 9)
                    proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def ensure_sway_user():
    try:
        return pwd.getpwnam(SWAY_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", SWAY_USER],
                       check=True)
        return pwd.getpwnam(SWAY_USER)


def start_sway():
    c = Compositor("sway")
    config = os.path.join(c.dir, "config")
    with open(config, "w") as f:
        f.write("xwayland disable\noutput * resolution 1024x768\n")
    env = dict(c.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    args = ["sway", "-c", config]
    if os.geteuid() == 0:
        user = ensure_sway_user()
        os.chmod(c.dir, 0o755)
        os.chmod(config, 0o644)
        os.chown(c.runtime, user.pw_uid, user.pw_gid)
        env["HOME"] = c.dir
        args = ["runuser", "-u", SWAY_USER, "--", *args]
    c.spawn(args, env)
    # sway names its socket itself (wayland-N): take the one that appears.
    def socket():
        names = [n for n in os.listdir(c.runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
        return names[0] if names else None
    c.socket = wait_for(socket, timeout=30, what=f"sway socket ({c.tail()})")
    c.env["WAYLAND_DISPLAY"] = c.socket
    c.wait_ready()
    return c


def start_kwin():
    c = Compositor("kwin")
    # The packaged binary carries a file capability that a sandbox may refuse
    # to exec; a copy has none. KWin loads its own Qt platform plugin only into
    # a program named kwin_wayland.
    binary = os.path.join(c.dir, "kwin_wayland")
    shutil.copy("/usr/bin/kwin_wayland", binary)
    env = dict(c.env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", QT_QPA_PLATFORM="")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DISPLAY", None)
    c.spawn(["dbus-run-session", "--", binary, "--virtual", "--socket", c.socket, "--width", "800", "--height", "600"],
            env)
    c.wait_ready(timeout=60)
    return c


def start_weston():
    c = Compositor("weston")
    env = dict(c.env)
    env.pop("WAYLAND_DISPLAY", None)
    c.spawn(["weston", "--backend=headless-backend.so", f"--socket={c.socket}", "--idle-time=0"], env)
    c.wait_ready()
    return c


class Mutter(Compositor):
    """mutter --headless on a private session bus, where its idle monitor and
    remote-desktop services live."""

    def __init__(self):
        super().__init__("mutter")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                               start_new_session=True)
        self.procs.append(bus)
        self.bus_address = bus.stdout.readline().decode().strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env = dict(self.env)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        self.spawn(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x720",
                    "--wayland-display", self.socket], env)
        self.wait_ready(timeout=60)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        wait_for(lambda: self._has_name("org.gnome.Mutter.RemoteDesktop"), what="mutter's remote desktop service")
        reply = self.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                          "org.gnome.Mutter.RemoteDesktop", "CreateSession", None)
        self.session = reply.unpack()[0]
        self.call("org.gnome.Mutter.RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session", "Start",
                  None)

    def _has_name(self, name):
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", (name,)))
        return reply.unpack()[0]

    def call(self, dest, path, iface, method, args):
        return self.bus.call_sync(dest, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None)

    def idle_ms(self):
        """Mutter's own idle time."""
        return self.call("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                         "org.gnome.Mutter.IdleMonitor", "GetIdletime", None).unpack()[0]

    def input(self):
        self.call("org.gnome.Mutter.RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                  "NotifyPointerMotionRelative", GLib.Variant("(dd)", (4.0, 3.0)))


def sway_input(c):
    subprocess.run(["wtype", "-k", "Shift_L"], env=c.env, check=True, timeout=10)


def kwin_input(c):
    """Returns when the motion was sent, on time.monotonic()'s clock (CLOCK_MONOTONIC, shared by processes)."""
    sent = subprocess.run([KWIN_FAKE_INPUT], env=c.env, check=True, timeout=10, capture_output=True, text=True)
    return float(sent.stdout.split()[0])


class Probe:
    """The agent's activity probe in its own process, in the compositor's session."""

    def __init__(self, env):
        self.proc = subprocess.Popen([PROBE], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     bufsize=1)
        assert self.proc.stdout.readline().strip() == "ready"

    def ask(self, question):
        self.proc.stdin.write(question + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def idle(self):
        answer = self.ask("idle")
        return None if answer == "unavailable" else int(answer)

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
