"""Shared pieces of the benchmarks: where the build is, the agent and its
devserver (from the end-to-end harness), process-tree accounting from /proc,
interleaved A/B rounds and the result files the report is made from."""
import http.server
import json
import os
import shutil
import socket
import statistics
import subprocess
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
os.environ.setdefault("KELVO_BUILD_DIR", os.path.join(REPO, "build-bench"))

from harness import pages
from harness.agent import AGENT, APP_ID, Agent, Devserver, wait_for
from harness.procfs import cpu_seconds, pss_kb, private_dirty_kb, tree  # noqa: F401 (the benchmarks take them from here)

BUILD = os.path.realpath(os.environ["KELVO_BUILD_DIR"])
WEB_DIST = os.path.join(BUILD, "web-dist")
RESULTS = os.environ.get("KELVO_BENCH_RESULTS", os.path.join(HERE, "results"))
PORT = int(os.environ.get("KELVO_DEVSERVER_PORT", "47614"))
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
TESTER = ("tester@norrel.test", "kelvo-test")
DEMO = (pages.DEMO_EMAIL, pages.DEMO_PASSWORD)


# --- numbers ---
def median(values):
    return statistics.median(values)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def interleave(rounds, subjects):
    """Runs every subject once per round, in turn (A B A B …); returns name → list of results."""
    out = {name: [] for name in subjects}
    for r in range(rounds):
        for name, run in subjects.items():
            value = run()
            out[name].append(value)
            print(f"  round {r + 1}/{rounds} {name}: {value}", flush=True)
    return out


def loadavg():
    """The machine's 1, 5 and 15-minute load averages: how busy the shared machine was."""
    with open("/proc/loadavg") as f:
        return [float(x) for x in f.read().split()[:3]]


LOAD_AT_START = loadavg()


def save(figure, data):
    os.makedirs(RESULTS, exist_ok=True)
    data = {"figure": figure, "at": time.strftime("%Y-%m-%d %H:%M:%S"), "load_start": LOAD_AT_START,
            "load_end": loadavg(), **data}
    with open(os.path.join(RESULTS, f"{figure}.json"), "w") as f:
        json.dump(data, f, indent=1)
    print(json.dumps({k: v for k, v in data.items() if k != "samples"}, indent=1))


def show(label, value, baseline_label=None, baseline=None, unit=""):
    line = f"{label}: {value:.3f}{unit}"
    if baseline is not None:
        line += f"   {baseline_label}: {baseline:.3f}{unit}   ratio {value / baseline:.3f}"
    print(line, flush=True)


# --- processes ---
def write_back_page_cache():
    """A freshly built executable's pages stay dirty in the page cache until
    written back (up to minutes later here), and smaps counts such pages as the
    mapping process's private dirty memory: about 0.9 MB for the agent right
    after a build, gone without notice in the middle of a soak."""
    os.sync()


def stop(proc, timeout=10):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# --- the backend ---
def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def devserver():
    """The devserver on the build's port; one already listening there (a
    benchmark running beside this one) is shared."""
    if port_open(PORT):
        shared = Devserver.__new__(Devserver)
        shared.port, shared.proc, shared.db = PORT, None, None
        shared.stop = lambda: None
        return shared
    return Devserver(port=PORT)


# --- the agent ---
def signed_in_agent(account=TESTER, timer=False):
    """A WebDriver-driven agent, signed in and registered, on its dashboard."""
    pages.clear_keyring()
    for var, default in (("XDG_DATA_HOME", "~/.local/share"), ("XDG_CACHE_HOME", "~/.cache")):
        shutil.rmtree(os.path.join(os.path.expanduser(os.environ.get(var, default)), APP_ID), ignore_errors=True)
    agent = Agent()
    pages.open_window(agent)
    pages.sign_in(agent, *account)
    pages.register_device(agent, "Bench desk")
    pages.wait_dashboard(agent)
    if timer:
        pages.click(agent, "Start timer")
        pages.wait_text(agent, "Stop timer")
    return agent


class PlainAgent:
    """The agent launched as a user would (no WebDriver); tray over the bus."""

    def __init__(self, args=()):
        self.proc = subprocess.Popen([AGENT, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.bus = Agent.__new__(Agent)
        from gi.repository import Gio
        self.bus.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        wait_for(self.bus.owner, what="agent on the bus")
        wait_for(self.menu_ready, what="tray menu")

    def menu_ready(self):
        try:
            return any(label == "Open Kelvo Time" for _, label in self.bus.menu_items()[0])
        except Exception:
            return False

    def open_window(self):
        self.bus.click_menu("Open Kelvo Time")

    def pids(self):
        return tree(self.proc.pid)

    def quit(self):
        stop(self.proc)
        wait_for(lambda: self.bus.owner() is None, what="agent gone from the bus")


# --- the built page for the baselines ---
class PageServer:
    """Serves the built interface (web-dist) over loopback HTTP for MiniBrowser and Chromium."""

    def __init__(self):
        handler = lambda *a, **k: _QuietHandler(*a, directory=WEB_DIST, **k)  # noqa: E731
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/index.html"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
