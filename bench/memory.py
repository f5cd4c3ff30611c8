"""memory: PSS and private dirty memory of the agent and all its WebKit
processes with the dashboard shown against the devserver, 60 s after launch,
and again with the window left hidden in the tray (polling all the same).
Beside it, in turn (A B A B …):
- the fair floor: a bare WebKit view with the agent's web settings (no
  accelerated compositing, the document-viewer cache model, the agent's window
  size) showing a static page as large as the agent's interface, shown and
  hidden;
- MiniBrowser and headless Chromium on the same built page (served over
  loopback), for reference; both composite with GL.
The agent runs as a user would start it (no WebDriver), on a session saved by
a first signed-in run."""
import os
import subprocess
import tempfile
import time

from common import (MINIBROWSER, WEB_DIST, PageServer, PlainAgent, devserver, interleave, median, private_dirty_kb,
                    pss_kb, save, show, signed_in_agent, stop, tree, write_back_page_cache)
from idle_cpu import IDLE_FLOOR

RUNS = int(os.environ.get("KELVO_BENCH_RUNS", "5"))
DWELL = int(os.environ.get("KELVO_BENCH_MEMORY_SECONDS", "60"))
GOAL_MB, GOAL_CR, GOAL_FLOOR = 1.1, 0.5, 1.15


def memory(pids):
    """MB of PSS and of private dirty memory of the processes."""
    return {"pss": round(pss_kb(pids) / 1024, 1), "private_dirty": round(private_dirty_kb(pids) / 1024, 1)}


def interface_bytes():
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(WEB_DIST) for f in files
               if f.endswith((".html", ".js", ".css")))


def static_page(path):
    """A page that shows one line and carries as many bytes as the interface, as inert text."""
    head = "<!doctype html><title>Kelvo Time</title><p>Kelvo Time</p><script type=text/plain>"
    tail = "</script>"
    with open(path, "w") as f:
        f.write(head + "x" * max(0, interface_bytes() - len(head) - len(tail)) + tail)
    return "file://" + path


def agent_run(backend, shown=True):
    backend.control("POST", "/reset", {})
    agent = PlainAgent()
    try:
        if shown:
            agent.open_window()
        time.sleep(DWELL)
        polls = [r for r in backend.control("GET", "/requests")["requests"] if r["path"] == "/api/v1/timers/active"]
        assert polls, "the dashboard never polled the devserver"
        return memory(agent.pids())
    finally:
        agent.quit()


def process_run(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(DWELL)
        assert proc.poll() is None, f"{argv[0]} ended early"
        return memory(tree(proc.pid))
    finally:
        stop(proc)


def main():
    write_back_page_cache()
    backend = devserver()
    server = PageServer()
    try:
        signed_in_agent().quit()
        with tempfile.TemporaryDirectory() as profile:
            page = static_page(os.path.join(profile, "static.html"))
            subjects = {
                "agent": lambda: agent_run(backend),
                "floor": lambda: process_run([IDLE_FLOOR, page]),
                "agent_hidden": lambda: agent_run(backend, shown=False),
                "floor_hidden": lambda: process_run([IDLE_FLOOR, page, "--hidden"]),
                "minibrowser": lambda: process_run([MINIBROWSER, server.url]),
                "chromium": lambda: process_run(["chromium", "--headless=new", "--no-sandbox", "--no-first-run",
                                                 f"--user-data-dir={profile}/chromium", f"--app={server.url}"]),
            }
            only = os.environ.get("KELVO_BENCH_MEMORY_SUBJECTS")
            if only:
                subjects = {k: v for k, v in subjects.items() if k in only.split(",")}
            results = interleave(RUNS, subjects)
    finally:
        server.stop()
        backend.stop()
    med = {k: {m: median([r[m] for r in v]) for m in ("pss", "private_dirty")} for k, v in results.items()}
    a = med["agent"]
    data = {"agent_mb": a["pss"], "agent_private_dirty_mb": a["private_dirty"], "runs": RUNS, "dwell_s": DWELL,
            "samples": results}
    met = True
    if "floor" in med:
        f = med["floor"]
        show("memory kelvo-time (MB PSS)", a["pss"], "fair floor", f["pss"])
        show("memory kelvo-time (MB private dirty)", a["private_dirty"], "fair floor", f["private_dirty"])
        data.update(floor_mb=f["pss"], floor_private_dirty_mb=f["private_dirty"], ratio_floor=a["pss"] / f["pss"],
                    ratio_floor_private_dirty=a["private_dirty"] / f["private_dirty"])
        met = met and a["pss"] / f["pss"] <= GOAL_FLOOR and a["private_dirty"] / f["private_dirty"] <= GOAL_FLOOR
    if "agent_hidden" in med and "floor_hidden" in med:
        ah, fh = med["agent_hidden"], med["floor_hidden"]
        show("memory kelvo-time hidden (MB PSS)", ah["pss"], "fair floor hidden", fh["pss"])
        show("memory kelvo-time hidden (MB private dirty)", ah["private_dirty"], "fair floor hidden",
             fh["private_dirty"])
        data.update(hidden_mb=ah["pss"], hidden_private_dirty_mb=ah["private_dirty"], floor_hidden_mb=fh["pss"],
                    floor_hidden_private_dirty_mb=fh["private_dirty"], ratio_floor_hidden=ah["pss"] / fh["pss"],
                    ratio_floor_hidden_private_dirty=ah["private_dirty"] / fh["private_dirty"])
        met = (met and ah["pss"] / fh["pss"] <= GOAL_FLOOR
               and ah["private_dirty"] / fh["private_dirty"] <= GOAL_FLOOR)
    for name, key in (("MiniBrowser", "minibrowser"), ("Chromium", "chromium")):
        if key in med:
            show("memory kelvo-time (MB PSS)", a["pss"], name, med[key]["pss"])
            data.update({f"{key}_mb": med[key]["pss"], f"{key}_private_dirty_mb": med[key]["private_dirty"],
                         f"ratio_{key}": a["pss"] / med[key]["pss"]})
    met = met and data.get("ratio_minibrowser", 0) <= GOAL_MB and data.get("ratio_chromium", 0) <= GOAL_CR
    save("memory", {**data, "goal": f"PSS and private dirty <= {GOAL_FLOOR} x the fair floor, shown and hidden; "
                                    f"<= {GOAL_MB} x MiniBrowser and <= {GOAL_CR} x Chromium", "met": met})


if __name__ == "__main__":
    main()
