"""soak: memory (PSS of the whole process tree) over a long stretch of
dashboard polling with a timer running and the workspace's activity upload
period shortened through the devserver. Runs as the demo user on its second
workspace, so an idle-CPU run beside it keeps the first one's policy.

The growth is taken on private dirty memory (pages the agent's processes wrote
and share with no one: heaps, stacks, caches), which is what a leak grows. PSS
shares a library's pages among every process that maps it, so it jumps when
an unrelated WebKit process beside the agent starts or ends (the idle-CPU run
does both) without the agent allocating a byte; PSS is recorded too.

The fair floor of the memory figure (a bare WebKit view with the agent's web
settings and a static page as large as the interface) runs beside it, shown,
and is sampled on the same turns: its end values give the ratio after the
whole stretch. Side by side, the two share their libraries' pages, so PSS
is lower for both than when each runs alone; private dirty is not."""
import os
import subprocess
import tempfile
import time

from common import DEMO, PlainAgent, devserver, median, pages, pss_kb, save, show, signed_in_agent, private_dirty_kb, \
    stop, tree, write_back_page_cache
from idle_cpu import IDLE_FLOOR
from memory import static_page

MINUTES = float(os.environ.get("SOAK_MINUTES", "10"))
WORKSPACE = "northwind-studio"
UPLOAD_SECONDS = 15
SAMPLE_EVERY = 30
GOAL_MB = 5
GOAL_FLOOR = 1.15


def to_second_workspace(agent):
    pages.click(agent, "Switch")
    pages.click(agent, "Northwind Studio")
    pages.register_device(agent, "Bench desk")
    pages.wait_dashboard(agent)
    pages.click(agent, "Start timer")
    pages.wait_text(agent, "Stop timer")


def by_process(pids):
    """Private dirty MB of the UI, web and network processes, to tell which one grows."""
    parts = {"ui": 0.0, "web": 0.0, "network": 0.0}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        kind = "web" if b"WebProcess" in cmdline else "network" if b"NetworkProcess" in cmdline else "ui"
        parts[kind] += private_dirty_kb([pid]) / 1024
    return {k: round(v, 2) for k, v in parts.items()}


def main():
    write_back_page_cache()
    backend = devserver()
    try:
        backend.control("PUT", "/policy", {"workspace": WORKSPACE,
                                           "activityTracking": {"uploadIntervalSeconds": UPLOAD_SECONDS}})
        first = signed_in_agent(DEMO)
        try:
            to_second_workspace(first)
        finally:
            first.quit()
        agent = PlainAgent()
        samples, split = [], []
        with tempfile.TemporaryDirectory() as scratch:
            floor = subprocess.Popen([IDLE_FLOOR, static_page(os.path.join(scratch, "static.html"))],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                agent.open_window()
                time.sleep(60)
                t0 = time.monotonic()
                while True:
                    elapsed = time.monotonic() - t0
                    pids, floor_pids = agent.pids(), tree(floor.pid)
                    assert floor.poll() is None, "the floor ended during the soak"
                    samples.append([round(elapsed / 60, 2), round(private_dirty_kb(pids) / 1024, 2),
                                    round(pss_kb(pids) / 1024, 2), round(private_dirty_kb(floor_pids) / 1024, 2),
                                    round(pss_kb(floor_pids) / 1024, 2)])
                    split.append({"agent": by_process(pids), "floor": by_process(floor_pids)})
                    print(f"  {samples[-1][0]:6.2f} min  private dirty {samples[-1][1]:8.2f} MB  PSS {samples[-1][2]:8.2f} MB"
                          f"  floor {samples[-1][3]:8.2f} / {samples[-1][4]:8.2f} MB", flush=True)
                    print(f"          by process {split[-1]['agent']}", flush=True)
                    if elapsed >= MINUTES * 60:
                        break
                    time.sleep(SAMPLE_EVERY)
            finally:
                agent.quit()
                stop(floor)
        uploads = backend.control("GET", "/activity")["batches"]
    finally:
        backend.stop()
    start, end = median([s[1] for s in samples[:3]]), median([s[1] for s in samples[-3:]])
    pss_start, pss_end = median([s[2] for s in samples[:3]]), median([s[2] for s in samples[-3:]])
    floor_end, floor_pss_end = median([s[3] for s in samples[-3:]]), median([s[4] for s in samples[-3:]])
    show("soak growth, private dirty memory (MB)", end - start)
    growth_by_process = {k: round(median([s["agent"][k] for s in split[-3:]])
                                  - median([s["agent"][k] for s in split[:3]]), 2) for k in split[0]["agent"]}
    print(f"  growth by process (MB private dirty): {growth_by_process}")
    show("soak change, PSS (MB)", pss_end - pss_start)
    show(f"private dirty after {MINUTES:g} min (MB)", end, "fair floor beside it", floor_end)
    show(f"PSS after {MINUTES:g} min (MB)", pss_end, "fair floor beside it", floor_pss_end)
    ratio, pss_ratio = end / floor_end, pss_end / floor_pss_end
    save("soak", {"minutes": MINUTES, "start_mb": start, "end_mb": end, "growth_mb": end - start,
                  "pss_start_mb": pss_start, "pss_end_mb": pss_end, "measure": "private dirty",
                  "floor_end_mb": floor_end, "floor_pss_end_mb": floor_pss_end, "ratio_floor": ratio,
                  "ratio_floor_pss": pss_ratio,
                  "upload_interval_s": UPLOAD_SECONDS, "activity_batches": len(uploads), "samples": samples,
                  "growth_by_process_mb": growth_by_process, "by_process": split,
                  "goal": f"<= {GOAL_MB} MB growth; private dirty and PSS at the end <= {GOAL_FLOOR} x the fair floor",
                  "met": end - start <= GOAL_MB and ratio <= GOAL_FLOOR and pss_ratio <= GOAL_FLOOR})


if __name__ == "__main__":
    main()
