"""wake-ups: how often the agent's process tree (the agent, WebKit's web and
network processes) wakes a CPU, as context switches per second (voluntary +
involuntary, from /proc/PID/task/TID/status), per process and per thread.
What drains a laptop's battery while the agent sits in the tray is how often
it wakes, more than the CPU percent.

Three states, each measured over PERIOD after WARMUP, beside its floors over
the same seconds:
- hidden, signed in, a timer running: the bare WebKit view hidden with a
  static page (the engine at rest, floor/idle_floor.c) and the job's floor
  (floor/job_floor.c: a bare view making the agent's periodic requests and
  bridge calls on the same periods, and nothing else), and the same job with
  its requests made natively, one bridge call a turn (what the job would cost
  with the requests out of the engine's network process);
- shown, a timer running: the bare view showing a count that changes every
  second (the least a visible running timer can cost);
- hidden, signed out (started in the background): the bare view hidden.
The backend's request log gives the requests each subject made in the window,
so the job's floor can be checked against what the agent sent."""
import json
import os
import subprocess
import time
import urllib.request

from common import BUILD, PORT, TESTER, PlainAgent, devserver, save, show, signed_in_agent, stop, tree
from harness import pages
from harness.procfs import thread_switches
from idle_cpu import STATIC_PAGE, TICKING_PAGE

IDLE_FLOOR = os.path.join(BUILD, "bench/idle_floor")
JOB_FLOOR = os.path.join(BUILD, "bench/job_floor")
PERIOD = int(os.environ.get("KELVO_BENCH_WAKEUP_SECONDS", "180"))
WARMUP = 30
API = f"http://127.0.0.1:{PORT}/api/v1"
FLOOR_DEVICES = {"bench-job-floor": "job floor", "bench-job-floor-native": "job floor, native requests"}
FLOOR_PROBES = {"job-floor": "job floor", "job-floor-native": "job floor, native requests"}
STATUS_PATHS = ["/me", "/timers/active", "/attendance/today", "/timers/today-summary"]
SAMPLE_SECONDS = 300  # the test workspace's upload interval
GOAL_HIDDEN, GOAL_HIDDEN_X_JOB, GOAL_SIGNED_OUT, GOAL_SHOWN_X_TICKING = 3.0, 1.5, 1.0, 1.5


def rates(before, after, seconds):
    """Wake-ups per second of one subject: in all, per process, per thread (busiest first).
    A thread started meanwhile counts from zero; one that ended counts up to its last reading."""
    threads = []
    for key, (process, name, switches) in after.items():
        start = before[key][2] if key in before else 0
        threads.append({"process": process, "thread": name, "tid": key[1], "per_s": (switches - start) / seconds})
    threads.sort(key=lambda t: -t["per_s"])
    processes = {}
    for t in threads:
        processes[t["process"]] = processes.get(t["process"], 0) + t["per_s"]
    return {"per_s": sum(processes.values()), "processes": processes, "threads": threads,
            "threads_started": len(after.keys() - before.keys())}


def measure(subjects):
    """Wake-up rates of each subject (name → function giving its pids) over the same PERIOD seconds.
    The engine starts and ends threads as it goes (the allocator's scavenger, the collector's
    helpers), and an ended thread's count leaves /proc with it: every thread is read each
    second and keeps its last reading, so at most its last second is lost."""
    before = {name: thread_switches(pids()) for name, pids in subjects.items()}
    last = {name: dict(seen) for name, seen in before.items()}
    t0 = time.monotonic()
    while time.monotonic() - t0 < PERIOD:
        time.sleep(1)
        for name, pids in subjects.items():
            last[name].update(thread_switches(pids()))
    seconds = time.monotonic() - t0
    return {name: rates(before[name], last[name], seconds) for name in subjects}


def print_state(label, result, floors):
    agent = result["agent"]
    for floor in floors:
        show(f"wake-ups/s, {label}", agent["per_s"], floor, result[floor]["per_s"])
    for name, r in result.items():
        print(f"  {name}: " + ", ".join(f"{p} {v:.2f}" for p, v in r["processes"].items()))
        for t in r["threads"][:8]:
            if t["per_s"] >= 0.05:
                print(f"    {t['process']}/{t['thread']} ({t['tid']}): {t['per_s']:.2f}", flush=True)


def requests_by_device(backend, since):
    """Method and path of each API request logged after entry `since`, by the device that sent it."""
    out = {}
    for entry in backend.control("GET", "/requests")["requests"][since:]:
        headers = {k.lower(): v for k, v in entry.get("headers", {}).items()}
        # The floors' probe carries no headers (as the agent's does not): its query marks it.
        query = entry.get("query") or {}
        device = FLOOR_DEVICES.get(headers.get("x-device-id")) or next(
            (name for key, name in FLOOR_PROBES.items() if key in query), "agent")
        key = f"{entry['method']} {entry['path']}"
        out.setdefault(device, {}).setdefault(key, 0)
        out[device][key] += 1
    return out


def floor_headers(account, device):
    """The headers the agent sends with each API request, for the job's floor (its own device id)."""
    body = json.dumps({"email": account[0], "password": account[1]}).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{PORT}/auth/v1/token?grant_type=password", data=body,
                                 method="POST", headers={"Content-Type": "application/json", "apikey": "dev-anon-key"})
    with urllib.request.urlopen(req, timeout=10) as r:
        token = json.load(r)["access_token"]
    return json.dumps({"Authorization": f"Bearer {token}", "x-workspace-slug": "kelvo-ai", "x-device-id": device})


def launch(argv):
    return subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    backend = devserver()
    results = {}
    try:
        signed_in_agent(TESTER, timer=True).quit()
        agent = PlainAgent()
        bare = launch([IDLE_FLOOR, STATIC_PAGE, "--hidden"])
        job = launch([JOB_FLOOR, API, floor_headers(TESTER, "bench-job-floor"), "/me?job-floor=1",
                      str(SAMPLE_SECONDS), *STATUS_PATHS])
        native = launch([JOB_FLOOR, "--native-requests", API, floor_headers(TESTER, "bench-job-floor-native"),
                         "/me?job-floor-native=1", str(SAMPLE_SECONDS), *STATUS_PATHS])
        try:
            time.sleep(WARMUP)
            logged = len(backend.control("GET", "/requests")["requests"])
            hidden = measure({"agent": agent.pids, "bare view": lambda: tree(bare.pid), "job floor": lambda: tree(job.pid),
                              "job floor, native requests": lambda: tree(native.pid)})
            results["hidden"], results["hidden_requests"] = hidden, requests_by_device(backend, logged)
            print_state("hidden, timer running", hidden, ["bare view", "job floor", "job floor, native requests"])
            print("  requests in the window:", json.dumps(results["hidden_requests"]), flush=True)
            stop(bare)
            stop(job)
            stop(native)
            agent.open_window()
            bare = launch([IDLE_FLOOR, TICKING_PAGE])
            time.sleep(WARMUP)
            results["shown"] = measure({"agent": agent.pids, "ticking view": lambda: tree(bare.pid)})
            print_state("shown, timer running", results["shown"], ["ticking view"])
        finally:
            agent.quit()
            stop(bare)
            stop(job)
            stop(native)
        pages.clear_keyring()
        agent = PlainAgent(["--background"])
        bare = launch([IDLE_FLOOR, STATIC_PAGE, "--hidden"])
        try:
            time.sleep(WARMUP)
            results["signed_out"] = measure({"agent": agent.pids, "bare view": lambda: tree(bare.pid)})
            print_state("hidden, signed out", results["signed_out"], ["bare view"])
        finally:
            agent.quit()
            stop(bare)
    finally:
        backend.stop()
    hidden, shown, signed_out = (results[k]["agent"]["per_s"] for k in ("hidden", "shown", "signed_out"))
    job_floor, ticking = results["hidden"]["job floor"]["per_s"], results["shown"]["ticking view"]["per_s"]
    save("wakeups", {"period_s": PERIOD, **results,
                     "goal": (f"hidden with a timer <= {GOAL_HIDDEN}/s and <= {GOAL_HIDDEN_X_JOB} x the job's floor; "
                              f"hidden signed out <= {GOAL_SIGNED_OUT}/s; shown <= {GOAL_SHOWN_X_TICKING} x the ticking view"),
                     "met": (hidden <= GOAL_HIDDEN and hidden <= GOAL_HIDDEN_X_JOB * job_floor
                             and signed_out <= GOAL_SIGNED_OUT and shown <= GOAL_SHOWN_X_TICKING * ticking)})


if __name__ == "__main__":
    main()
