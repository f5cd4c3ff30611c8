"""soak: memory (PSS of the whole process tree) over a long stretch of
dashboard polling with a timer running and the workspace's activity upload
period shortened through the devserver. Runs as the demo user on its second
workspace, so an idle-CPU run beside it keeps the first one's policy.

The growth is taken on private dirty memory (pages the agent's processes wrote
and share with no one: heaps, stacks, caches), which is what a leak grows. PSS
shares a library's pages among every process that maps it, so it jumps when
an unrelated WebKit process beside the agent starts or ends (the idle-CPU run
does both) without the agent allocating a byte; PSS is recorded too."""
import os
import time

from common import DEMO, PlainAgent, devserver, median, pages, pss_kb, save, show, signed_in_agent, private_dirty_kb, \
    write_back_page_cache

MINUTES = float(os.environ.get("SOAK_MINUTES", "10"))
WORKSPACE = "northwind-studio"
UPLOAD_SECONDS = 15
SAMPLE_EVERY = 30
GOAL_MB = 5


def to_second_workspace(agent):
    pages.click(agent, "Switch")
    pages.click(agent, "Northwind Studio")
    pages.register_device(agent, "Bench desk")
    pages.wait_dashboard(agent)
    pages.click(agent, "Start timer")
    pages.wait_text(agent, "Stop timer")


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
        samples = []
        try:
            agent.open_window()
            time.sleep(60)
            t0 = time.monotonic()
            while True:
                elapsed = time.monotonic() - t0
                pids = agent.pids()
                samples.append([round(elapsed / 60, 2), round(private_dirty_kb(pids) / 1024, 2), round(pss_kb(pids) / 1024, 2)])
                print(f"  {samples[-1][0]:6.2f} min  private dirty {samples[-1][1]:8.2f} MB  PSS {samples[-1][2]:8.2f} MB",
                      flush=True)
                if elapsed >= MINUTES * 60:
                    break
                time.sleep(SAMPLE_EVERY)
        finally:
            agent.quit()
        uploads = backend.control("GET", "/activity")["batches"]
    finally:
        backend.stop()
    start, end = median([s[1] for s in samples[:3]]), median([s[1] for s in samples[-3:]])
    pss_start, pss_end = median([s[2] for s in samples[:3]]), median([s[2] for s in samples[-3:]])
    show("soak growth, private dirty memory (MB)", end - start)
    show("soak change, PSS (MB)", pss_end - pss_start)
    save("soak", {"minutes": MINUTES, "start_mb": start, "end_mb": end, "growth_mb": end - start,
                  "pss_start_mb": pss_start, "pss_end_mb": pss_end, "measure": "private dirty",
                  "upload_interval_s": UPLOAD_SECONDS, "activity_batches": len(uploads), "samples": samples,
                  "goal": f"<= {GOAL_MB} MB growth", "met": end - start <= GOAL_MB})


if __name__ == "__main__":
    main()
