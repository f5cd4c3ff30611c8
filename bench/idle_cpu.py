"""idle CPU: CPU time of the agent's whole process tree with a timer
running, over 5 minutes with the main window hidden, then 5 minutes with it
shown, as % of one core. The agent runs as a user would start it.

Beside it, over the same minutes, a bare WebKit view (floor/idle_floor.c)
with the agent's engine settings gives what the engine itself costs: hidden,
with a static page (the engine at rest); shown, with a page whose only work is
a count that changes every second, the least a visible running timer can cost.
While hidden, a third view with the engine's default settings (its memory
check every 30 s) runs beside them for reference."""
import os
import subprocess
import time

from common import DEMO, TESTER, BUILD, PlainAgent, cpu_seconds, devserver, save, show, signed_in_agent, stop, tree

IDLE_FLOOR = os.path.join(BUILD, "bench/idle_floor")
STATIC_PAGE = "data:text/html,<!doctype html><title>Kelvo Time</title><p>Kelvo Time</p>"
TICKING_PAGE = ("data:text/html,<!doctype html><title>Kelvo Time</title><p id=t>0</p><script>"
                "let n = 0; setInterval(() => { document.getElementById('t').textContent = ++n; }, 1000);</script>")

PERIOD = int(os.environ.get("KELVO_BENCH_IDLE_SECONDS", "300"))
WARMUP = 30
GOAL_HIDDEN_X_FLOOR, GOAL_SHOWN = 2.0, 1.0


def measure(*subjects):
    """% of a core used by each subject's process tree (a function giving its pids) over PERIOD."""
    seen = [set(pids()) for pids in subjects]
    start = [cpu_seconds(s) for s in seen]
    t0 = time.monotonic()
    time.sleep(PERIOD)
    out = []
    for pids, before, used_at_start in zip(subjects, seen, start):
        now = set(pids())
        if not now >= before:
            raise RuntimeError("a process ended during the measurement")
        # Processes that started meanwhile started from zero.
        out.append(100 * (cpu_seconds(now) - used_at_start) / (time.monotonic() - t0))
    return out


def idle_floor(hidden, engine_defaults=False):
    argv = [IDLE_FLOOR, STATIC_PAGE, "--hidden"] if hidden else [IDLE_FLOOR, TICKING_PAGE]
    return subprocess.Popen(argv + (["--engine-defaults"] if engine_defaults else []),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    backend = devserver()
    try:
        # A second run beside this one (another build) signs in as the other account.
        account = DEMO if os.environ.get("KELVO_BENCH_ACCOUNT") == "demo" else TESTER
        signed_in_agent(account, timer=True).quit()
        agent, floor, reference = PlainAgent(), idle_floor(hidden=True), idle_floor(hidden=True, engine_defaults=True)
        try:
            time.sleep(WARMUP)
            hidden, floor_hidden, reference_hidden = measure(agent.pids, lambda: tree(floor.pid),
                                                             lambda: tree(reference.pid))
            show("idle CPU, window hidden (% of a core)", hidden, "bare WebKit view, hidden", floor_hidden)
            show("idle CPU, window hidden (% of a core)", hidden, "bare view, engine defaults", reference_hidden)
            stop(floor)
            stop(reference)
            agent.open_window()
            floor = idle_floor(hidden=False)
            time.sleep(WARMUP)
            shown, floor_shown = measure(agent.pids, lambda: tree(floor.pid))
            show("idle CPU, window shown (% of a core)", shown, "bare WebKit view, ticking count shown", floor_shown)
        finally:
            agent.quit()
            stop(floor)
            stop(reference)
    finally:
        backend.stop()
    save("idle_cpu", {"hidden_pct": hidden, "shown_pct": shown, "floor_hidden_pct": floor_hidden,
                      "floor_shown_pct": floor_shown,
                      "floor_engine_defaults_hidden_pct": reference_hidden, "period_s": PERIOD,
                      "goal": f"hidden <= {GOAL_HIDDEN_X_FLOOR} x the bare view hidden, shown <= {GOAL_SHOWN} %",
                      "met": hidden <= GOAL_HIDDEN_X_FLOOR * floor_hidden and shown <= GOAL_SHOWN})


if __name__ == "__main__":
    main()
