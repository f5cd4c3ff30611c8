"""memory: total PSS of the agent and all its WebKit processes with the
dashboard shown against the devserver, 60 s after launch; against MiniBrowser
and headless Chromium on the same built page (served over loopback). The
agent runs as a user would start it (no WebDriver), on a session saved by a
first signed-in run."""
import os
import subprocess
import tempfile
import time

from common import (MINIBROWSER, PageServer, PlainAgent, devserver, interleave, median, pss_kb, save,
                    show, signed_in_agent, stop, tree)

RUNS = int(os.environ.get("KELVO_BENCH_RUNS", "5"))
DWELL = int(os.environ.get("KELVO_BENCH_MEMORY_SECONDS", "60"))
GOAL_MB, GOAL_CR = 1.1, 0.5


def agent_run(backend):
    backend.control("POST", "/reset", {})
    agent = PlainAgent()
    try:
        agent.open_window()
        time.sleep(DWELL)
        polls = [r for r in backend.control("GET", "/requests")["requests"] if r["path"] == "/api/v1/timers/active"]
        assert polls, "the dashboard never polled the devserver"
        return round(pss_kb(agent.pids()) / 1024, 1)
    finally:
        agent.quit()


def process_run(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(DWELL)
        assert proc.poll() is None, f"{argv[0]} ended early"
        return round(pss_kb(tree(proc.pid)) / 1024, 1)
    finally:
        stop(proc)


def main():
    backend = devserver()
    server = PageServer()
    try:
        signed_in_agent().quit()
        with tempfile.TemporaryDirectory() as profile:
            results = interleave(RUNS, {
                "agent": lambda: agent_run(backend),
                "minibrowser": lambda: process_run([MINIBROWSER, server.url]),
                "chromium": lambda: process_run(["chromium", "--headless=new", "--no-sandbox", "--no-first-run",
                                                 f"--user-data-dir={profile}", f"--app={server.url}"]),
            })
    finally:
        server.stop()
        backend.stop()
    a, m, c = (median(results[k]) for k in ("agent", "minibrowser", "chromium"))
    show("memory kelvo-time (MB PSS)", a, "MiniBrowser", m)
    show("memory kelvo-time (MB PSS)", a, "Chromium", c)
    save("memory", {"agent_mb": a, "minibrowser_mb": m, "chromium_mb": c, "ratio_minibrowser": a / m,
                    "ratio_chromium": a / c, "runs": RUNS, "dwell_s": DWELL, "samples": results,
                    "goal": f"<= {GOAL_MB} x MiniBrowser and <= {GOAL_CR} x Chromium",
                    "met": a / m <= GOAL_MB and a / c <= GOAL_CR})


if __name__ == "__main__":
    main()
