"""bridge latency: sequential round trips page → native → page of a no-op
command (get_platform) through the agent's bridge, against a bare
script-message handler that replies at once (floor/bridge_floor.c). The page
clock is coarse (about 1 ms), so both time batches of 50 calls and take each
batch's mean as one sample (resolution 0.02 ms; batches of 10 rounded every
sample to 0.1 ms, too coarse for a ratio near 1); p50 and p99 are over those
samples.

The agent's page is driven through WebDriver, which puts its view under
automation; the floor runs both ways, alone and launched by WebKitWebDriver
with the same timing loop sent through WebDriver, and the ratio is taken
against the latter, the like-for-like figure."""
import json
import os
import subprocess

from selenium import webdriver

from common import BUILD, Agent, interleave, median, pages, percentile, save, show, stop
from harness.agent import AgentOptions, _port_open, free_port, wait_for

CALLS = int(os.environ.get("KELVO_BENCH_BRIDGE_CALLS", "10000"))
BATCH = 50
RUNS = int(os.environ.get("KELVO_BENCH_RUNS", "5"))
GOAL = 1.2
FLOOR = os.path.join(BUILD, "bench/bridge_floor")
LOOP = """const done = arguments[arguments.length - 1];
const N = arguments[0], B = arguments[1], lat = [];
(async () => {
  for (let i = 0; i < N; i += B) {
    const t = performance.now();
    for (let j = 0; j < B; j++) await CALL;
    lat.push((performance.now() - t) / B);
  }
  done(lat);
})();"""
AGENT_LOOP = LOOP.replace("CALL", "window.__kelvo.invoke('get_platform', {})")
FLOOR_LOOP = LOOP.replace("CALL", "window.webkit.messageHandlers.floor.postMessage({cmd: 'get_platform', args: {}})")


class FloorOptions(AgentOptions):
    def to_capabilities(self):
        return {"browserName": "bridge-floor",
                "webkitgtk:browserOptions": {"binary": FLOOR, "args": ["--automation"]}}


class AutomatedFloor:
    """The floor program launched by WebKitWebDriver, its loop sent through WebDriver."""

    def __init__(self):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: _port_open(self.port), what="WebKitWebDriver")
        self.driver = webdriver.Remote(f"http://127.0.0.1:{self.port}", options=FloorOptions([]))
        self.driver.set_script_timeout(600)
        wait_for(lambda: self.driver.execute_script("return !!window.webkit?.messageHandlers?.floor"),
                 what="floor page")

    def run(self):
        return summary(self.driver.execute_async_script(FLOOR_LOOP, CALLS, BATCH))

    def quit(self):
        try:
            self.driver.quit()
        except Exception:
            pass  # the floor program has no window handling of its own; it ends with its driver
        finally:
            stop(self.proc)


def summary(lat):
    return {"p50_ms": percentile(lat, 50), "p99_ms": percentile(lat, 99)}


def floor_run():
    out = subprocess.run([FLOOR, str(CALLS), str(BATCH)], capture_output=True, text=True, check=True,
                         env={**os.environ, "NO_AT_BRIDGE": "1"}, timeout=600)
    return summary(json.loads(out.stdout.strip().splitlines()[-1]))


def main():
    agent, automated = Agent(), None
    try:
        pages.open_window(agent)
        agent.driver.set_script_timeout(600)
        assert agent.invoke("get_platform") == {"ok": "linux"}
        automated = AutomatedFloor()
        results = interleave(RUNS, {
            "agent": lambda: summary(agent.driver.execute_async_script(AGENT_LOOP, CALLS, BATCH)),
            "floor_automated": automated.run,
            "floor": floor_run,
        })
    finally:
        agent.quit()
        if automated:
            automated.quit()
    fig = {f"{who}_{k}": median([r[k] for r in results[who]]) for who in results for k in ("p50_ms", "p99_ms")}
    for p in ("p50", "p99"):
        show(f"bridge {p} (ms)", fig[f"agent_{p}_ms"], "floor under WebDriver", fig[f"floor_automated_{p}_ms"])
        show(f"bridge {p} (ms)", fig[f"agent_{p}_ms"], "floor alone", fig[f"floor_{p}_ms"])
    ratio = fig["agent_p50_ms"] / fig["floor_automated_p50_ms"]
    save("bridge", {**fig, "ratio": ratio, "calls": CALLS, "batch": BATCH, "runs": RUNS, "samples": results,
                    "goal": f"p50 <= {GOAL} x floor", "met": ratio <= GOAL})


if __name__ == "__main__":
    main()
