"""bridge latency: sequential round trips page → native → page of a no-op
command (get_platform) through the agent's bridge, against a bare
script-message handler that replies at once (floor/bridge_floor.c). The page
clock is coarse (about 1 ms), so both time batches of 10 calls and take each
batch's mean as one sample; p50 and p99 are over those samples."""
import json
import os
import subprocess

from common import BUILD, Agent, interleave, median, pages, percentile, save, show

CALLS = int(os.environ.get("KELVO_BENCH_BRIDGE_CALLS", "10000"))
BATCH = 10
RUNS = int(os.environ.get("KELVO_BENCH_RUNS", "5"))
GOAL = 1.2
FLOOR = os.path.join(BUILD, "bench/bridge_floor")
LOOP = """const done = arguments[arguments.length - 1];
const N = arguments[0], B = arguments[1], lat = [];
(async () => {
  for (let i = 0; i < N; i += B) {
    const t = performance.now();
    for (let j = 0; j < B; j++) await window.__kelvo.invoke('get_platform', {});
    lat.push((performance.now() - t) / B);
  }
  done(lat);
})();"""


def summary(lat):
    return {"p50_ms": percentile(lat, 50), "p99_ms": percentile(lat, 99)}


def floor_run():
    out = subprocess.run([FLOOR, str(CALLS), str(BATCH)], capture_output=True, text=True, check=True,
                         env={**os.environ, "NO_AT_BRIDGE": "1"}, timeout=600)
    return summary(json.loads(out.stdout.strip().splitlines()[-1]))


def main():
    agent = Agent()
    try:
        pages.open_window(agent)
        agent.driver.set_script_timeout(600)
        assert agent.invoke("get_platform") == {"ok": "linux"}
        results = interleave(RUNS, {
            "agent": lambda: summary(agent.driver.execute_async_script(LOOP, CALLS, BATCH)),
            "floor": floor_run,
        })
    finally:
        agent.quit()
    fig = {f"{who}_{k}": median([r[k] for r in results[who]]) for who in results for k in ("p50_ms", "p99_ms")}
    show("bridge p50 (ms)", fig["agent_p50_ms"], "floor", fig["floor_p50_ms"])
    show("bridge p99 (ms)", fig["agent_p99_ms"], "floor", fig["floor_p99_ms"])
    ratio = fig["agent_p50_ms"] / fig["floor_p50_ms"]
    save("bridge", {**fig, "ratio": ratio, "calls": CALLS, "batch": BATCH, "runs": RUNS, "samples": results,
                    "goal": f"p50 <= {GOAL} x floor", "met": ratio <= GOAL})


if __name__ == "__main__":
    main()
