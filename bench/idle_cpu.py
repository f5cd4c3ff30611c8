"""idle CPU: CPU time of the agent's whole process tree with a timer
running, over 5 minutes with the main window hidden, then 5 minutes with it
shown, as % of one core. The agent runs as a user would start it."""
import os
import time

from common import PlainAgent, cpu_seconds, devserver, save, show, signed_in_agent

PERIOD = int(os.environ.get("KELVO_BENCH_IDLE_SECONDS", "300"))
WARMUP = 30
GOAL_HIDDEN, GOAL_SHOWN = 0.1, 1.0


def measure(agent):
    seen = set(agent.pids())
    start = cpu_seconds(seen)
    t0 = time.monotonic()
    time.sleep(PERIOD)
    now = set(agent.pids())
    if not now >= seen:
        raise RuntimeError("a process of the agent ended during the measurement")
    # Processes that started meanwhile started from zero.
    used = cpu_seconds(now) - start
    return 100 * used / (time.monotonic() - t0)


def main():
    backend = devserver()
    try:
        signed_in_agent(timer=True).quit()
        agent = PlainAgent()
        try:
            time.sleep(WARMUP)
            hidden = measure(agent)
            show("idle CPU, window hidden (% of a core)", hidden)
            agent.open_window()
            time.sleep(WARMUP)
            shown = measure(agent)
            show("idle CPU, window shown (% of a core)", shown)
        finally:
            agent.quit()
    finally:
        backend.stop()
    save("idle_cpu", {"hidden_pct": hidden, "shown_pct": shown, "period_s": PERIOD,
                      "goal": f"hidden <= {GOAL_HIDDEN} %, shown <= {GOAL_SHOWN} %",
                      "met": hidden <= GOAL_HIDDEN and shown <= GOAL_SHOWN})


if __name__ == "__main__":
    main()
