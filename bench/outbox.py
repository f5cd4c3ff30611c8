"""outbox: 1,000 enqueues then 1,000 removes through the bridge, against the
same statements through the sqlite3 C API (floor/outbox_sqlite.c) on a
database in the same directory. A third subject, a bare webview whose
script-message handler runs the same statements (floor/outbox_bridge_floor.c),
is the engine's floor for doing this work behind a page at all."""
import os
import subprocess
import json

from common import APP_ID, BUILD, Agent, interleave, median, pages, save, show

N = int(os.environ.get("KELVO_BENCH_OUTBOX_ITEMS", "1000"))
RUNS = int(os.environ.get("KELVO_BENCH_RUNS", "5"))
GOAL = 1.15
FLOOR = os.path.join(BUILD, "bench/outbox_sqlite")
BRIDGE_FLOOR = os.path.join(BUILD, "bench/outbox_bridge_floor")
LOOP = """const done = arguments[arguments.length - 1];
const N = arguments[0], ids = [], stamp = Date.now();
const payload = JSON.stringify({type: 'in', mode: 'office', device_id: 'bench', client_version: '0.1.0'});
(async () => {
  const t0 = performance.now();
  for (let i = 0; i < N; i++)
    ids.push(await window.__kelvo.invoke('outbox_enqueue',
      {kind: 'attendance_punch', payload, idempotencyKey: `bench-${stamp}-${i}`}));
  const t1 = performance.now();
  for (const id of ids) await window.__kelvo.invoke('outbox_remove', {id});
  done({enqueue_ms: t1 - t0, remove_ms: performance.now() - t1});
})();"""


def data_dir():
    return os.path.join(os.path.expanduser(os.environ.get("XDG_DATA_HOME", "~/.local/share")), APP_ID)


def floor_run(program=FLOOR):
    db = os.path.join(data_dir(), "bench-floor.sqlite")
    try:
        out = subprocess.run([program, db, str(N)], capture_output=True, text=True, check=True, timeout=1200)
        return json.loads(out.stdout.strip().splitlines()[-1])
    finally:
        for suffix in ("", "-journal", "-wal", "-shm"):
            if os.path.exists(db + suffix):
                os.remove(db + suffix)


def total(r):
    return r["enqueue_ms"] + r["remove_ms"]


def main():
    agent = Agent()
    try:
        pages.open_window(agent)
        agent.driver.set_script_timeout(1200)
        results = interleave(RUNS, {"agent": lambda: agent.driver.execute_async_script(LOOP, N),
                                    "sqlite": floor_run,
                                    "bridge_floor": lambda: floor_run(BRIDGE_FLOOR)})
        assert agent.invoke("outbox_count") == {"ok": 0}
    finally:
        agent.quit()
    fig = {f"{who}_{k}": median([r[k] for r in results[who]]) for who in results
           for k in ("enqueue_ms", "remove_ms")}
    a, b, c = (median([total(r) for r in results[who]]) for who in ("agent", "sqlite", "bridge_floor"))
    show("outbox 1,000 + 1,000 (ms)", a, "sqlite3 C API", b)
    show("outbox 1,000 + 1,000 (ms)", a, "bare webview handler, same statements", c)
    save("outbox", {**fig, "agent_total_ms": a, "sqlite_total_ms": b, "bridge_floor_total_ms": c,
                    "ratio": a / b, "ratio_to_bridge_floor": a / c, "items": N, "runs": RUNS,
                    "samples": results, "goal": f"<= {GOAL} x sqlite3", "met": a / b <= GOAL})


if __name__ == "__main__":
    main()
