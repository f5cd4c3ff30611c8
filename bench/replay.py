"""replay: 1,000 queued punches replayed by the agent against the devserver,
against the same 1,000 POSTs sent one after another by a plain HTTP client
(http.client, one kept-alive connection, the same headers and bodies). Both
are timed by the devserver's own request log, from the first POST /attendance
to the last. The agent's replay is started as in use: the API goes away until
the dashboard shows it offline, then comes back."""
import http.client
import json
import os
import uuid
from datetime import datetime

from common import (PORT, TESTER, interleave, median, pages, save, show, signed_in_agent, devserver,
                    wait_for)

N = int(os.environ.get("KELVO_BENCH_REPLAY_ITEMS", "1000"))
RUNS = int(os.environ.get("KELVO_BENCH_RUNS", "5"))
GOAL = 1.3
WORKSPACE = "kelvo-ai"
ENQUEUE = """const done = arguments[arguments.length - 1];
const [N, device] = [arguments[0], arguments[1]];
(async () => {
  for (let i = 0; i < N; i++) {
    const payload = JSON.stringify({type: i % 2 ? 'out' : 'in', mode: 'office', device_id: device,
                                    client_version: '0.1.0'});
    await window.__kelvo.invoke('outbox_enqueue',
      {kind: 'attendance_punch', payload, idempotencyKey: 'attendance-' + crypto.randomUUID()});
  }
  done(await window.__kelvo.invoke('outbox_count', {}));
})();"""


def posts_span(backend):
    """Seconds from the first POST /attendance to the last, by the devserver's clock; and their number."""
    log = backend.control("GET", "/requests")["requests"]
    at = [datetime.fromisoformat(r["at"].replace("Z", "+00:00")) for r in log
          if r["method"] == "POST" and r["path"] == "/api/v1/attendance" and r["status"] in (200, 201, 409)]
    return (at[-1] - at[0]).total_seconds(), len(at)


def agent_run(agent, backend, device):
    assert agent.driver.execute_async_script(ENQUEUE, N, device) == N
    backend.control("POST", "/down", {})
    wait_for(lambda: "Offline" in pages.page_text(agent), timeout=60, what="dashboard offline")
    backend.control("POST", "/reset", {})  # back up, with an empty request log
    wait_for(lambda: agent.invoke("outbox_count") == {"ok": 0}, timeout=900, interval=0.5, what="outbox empty")
    span, count = posts_span(backend)
    assert count == N, f"{count} punches posted"
    return round(span, 3)


def token():
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
    conn.request("POST", "/auth/v1/token?grant_type=password", json.dumps({"email": TESTER[0], "password": TESTER[1]}),
                 {"apikey": "dev-anon-key", "Content-Type": "application/json"})
    return json.loads(conn.getresponse().read())["access_token"]


def client_run(backend, device):
    backend.control("POST", "/reset", {})
    headers = {"Authorization": f"Bearer {token()}", "x-workspace-slug": WORKSPACE, "x-device-id": device,
               "Content-Type": "application/json"}
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
    for i in range(N):
        body = json.dumps({"type": "out" if i % 2 else "in", "mode": "office", "device_id": device,
                           "client_version": "0.1.0"})
        conn.request("POST", "/api/v1/attendance", body,
                     {**headers, "Idempotency-Key": f"attendance-{uuid.uuid4()}"})
        reply = conn.getresponse()
        reply.read()
        assert reply.status in (201, 409), reply.status
    conn.close()
    span, count = posts_span(backend)
    assert count == N
    return round(span, 3)


def main():
    backend = devserver()
    agent = signed_in_agent(TESTER)
    try:
        agent.driver.set_script_timeout(900)
        device = agent.driver.execute_script("return localStorage.getItem('kelvo-desktop-device-id')")
        results = interleave(RUNS, {"agent": lambda: agent_run(agent, backend, device),
                                    "http_client": lambda: client_run(backend, device)})
    finally:
        agent.quit()
        backend.stop()
    a, b = median(results["agent"]), median(results["http_client"])
    show(f"replay of {N} punches (s)", a, "plain HTTP client", b)
    save("replay", {"agent_s": a, "http_client_s": b, "ratio": a / b, "items": N, "runs": RUNS,
                    "samples": results, "goal": f"<= {GOAL} x plain client", "met": a / b <= GOAL})


if __name__ == "__main__":
    main()
