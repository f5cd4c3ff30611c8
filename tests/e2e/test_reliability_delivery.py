"""Exactly-once delivery of queued actions under faults, against the real agent.

Each batch starts a timer on the dashboard while the API is up, then takes the
API down and, as a user would, stops the timer and punches on the screens;
both are stored in the outbox. The rest of the batch's punches are stored
through the page's own bridge (outbox_enqueue, as the interface stores an
action it could not send). The interface's own queue logic replays them
whenever the dashboard appears; the page is reloaded to start a pass.
Meanwhile the devserver loses answers after applying the action, answers 500
or an HTML error page (on the punch and on the timer stop), answers the probe
too slowly and flaps the whole API down and up. Afterwards every stored punch
and stop was applied exactly once, in the order it was stored, every stop
ended the timer its batch started, and the outbox is empty.

KELVO_REL_ACTIONS sets the number of queued actions, stops included (200 by
default; `make stress` uses 10 000)."""
import json
import os
import random
import threading
import time
import uuid


from harness.agent import Agent, wait_for
from harness.dashboard_steps import (clock_badge, open_main, press, set_policy, sign_in_to_dashboard,
                             start_timer, text_present)
from harness.pages import OFFLINE_QUEUED, applied, requests_to

ACTIONS = int(os.environ.get("KELVO_REL_ACTIONS", "200"))
BATCH = 25
ATTENDANCE = "/api/v1/attendance"
STOP = "/api/v1/timers/stop"
QUEUED_KINDS = ("attendance_punch", "timer_stop")
MARKUP_502 = "<html><body>Bad gateway</body></html>"


class Flapper(threading.Thread):
    """Takes the whole API down and up again every couple of seconds."""

    def __init__(self, devserver):
        super().__init__(daemon=True)
        self.devserver, self.stopping = devserver, threading.Event()

    def run(self):
        while not self.stopping.is_set():
            self.devserver.control("POST", "/down", {})
            self.stopping.wait(random.uniform(1.0, 3.0))
            self.devserver.control("POST", "/up", {})
            self.stopping.wait(random.uniform(1.0, 3.0))

    def stop(self):
        self.stopping.set()
        self.join()
        self.devserver.control("POST", "/up", {})


def fail_punch_and_stop(punch, stop):
    """The same kind of fault on the punch and on the timer stop; the stop, stored first, meets it first."""
    def install(d):
        d.control("POST", "/fail", {"method": "POST", "path": ATTENDANCE, **punch})
        d.control("POST", "/fail", {"method": "POST", "path": STOP, **stop})
    return install


FAULTS = {
    "answer lost after apply": fail_punch_and_stop({"status": 200, "after_apply": True, "times": 3},
                                                   {"status": 200, "after_apply": True, "times": 2}),
    "500": fail_punch_and_stop({"status": 500, "times": 2}, {"status": 500}),
    "HTML error page": fail_punch_and_stop({"status": 502, "body": MARKUP_502}, {"status": 502, "body": MARKUP_502}),
    "slow probe": lambda d: d.control("POST", "/delay", {"method": "OPTIONS", "path": "/api/v1/me", "ms": 4500}),
    "flapping": None,
    "none": lambda d: None,
}
# The least number of times the batch's stop is sent under a fault aimed at it:
# every faulted answer, then the one that settles it (applied, or 409 as already applied).
STOP_SENDS = {"answer lost after apply": 3, "500": 2, "HTML error page": 2}


def outbox_count(agent):
    reply = agent.invoke("outbox_count")
    assert "ok" in reply, reply
    return reply["ok"]


def pass_drained(agent, still_s=6.0, limit_s=15.0):
    """True once the outbox is empty; False once the count has stood still for
    still_s (a fault ended the pass) or limit_s has passed."""
    start = time.monotonic()
    last, since = None, start
    while time.monotonic() - start < limit_s:
        count = outbox_count(agent)
        if count == 0:
            return True
        now = time.monotonic()
        if count != last:
            last, since = count, now
        elif now - since >= still_s:
            return False
        time.sleep(0.5)
    return False


def replay_until_empty(agent, devserver, deadline_s=300):
    """Reloads the page (each load replays once the dashboard shows) until the outbox is empty."""
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        agent.driver.refresh()
        if pass_drained(agent):
            return
        # A fault ended the pass; a slow probe stays until it is removed.
        devserver.control("POST", "/delay", {"method": "OPTIONS", "path": "/api/v1/me", "ms": 0})
    raise AssertionError(f"outbox still holds {outbox_count(agent)} items")


def wait_queued(agent, count):
    """The screen's action went to the outbox and the user was told so."""
    wait_for(lambda: outbox_count(agent) == count and text_present(agent, OFFLINE_QUEUED), timeout=20,
             what=f"{count} queued action(s) and the queued notice")


def store_batch(agent, devserver, rng, size, first_type):
    """With the API up, starts a timer; with it down, stops it and punches on the
    screens, then stores the rest of the batch's punches through the bridge.
    Returns the stored keys in outbox order and the type the next punch has."""
    # The screens act on what they last polled: wait until that is the server's truth.
    clock = "On clock" if first_type == "out" else "Off clock"
    wait_for(lambda: clock_badge(agent) == clock, timeout=40, what=f"attendance shown as {clock!r}")
    starts_before = len(applied(devserver, "timer_start"))
    start_timer(agent)
    started = applied(devserver, "timer_start")
    assert len(started) == starts_before + 1
    timer_id = started[-1]["detail"]["id"]

    devserver.control("POST", "/down", {})
    press(agent, "Stop timer")
    wait_queued(agent, 1)
    next_type, screen_punches = first_type, 0
    if size >= 2:
        press(agent, "Punch out" if next_type == "out" else rng.choice(["Office", "WFH"]))
        wait_queued(agent, 2)
        next_type, screen_punches = ("out" if next_type == "in" else "in"), 1
    bridge_keys = []
    for _ in range(size - 1 - screen_punches):
        key = f"attendance_punch-{uuid.uuid4()}"
        payload = json.dumps({"type": next_type, "mode": rng.choice(["office", "wfh"]),
                              "device_id": "reliability", "client_version": "0.1.0"})
        assert "ok" in agent.invoke("outbox_enqueue", {"kind": "attendance_punch", "payload": payload,
                                                       "idempotencyKey": key})
        bridge_keys.append(key)
        next_type = "out" if next_type == "in" else "in"

    reply = agent.invoke("outbox_list_pending")
    assert "ok" in reply, reply
    pending = reply["ok"]
    assert [p["kind"] for p in pending] == ["timer_stop"] + ["attendance_punch"] * (size - 1)
    assert json.loads(pending[0]["payload"]) == {"entry_id": timer_id}, "the stop names another timer"
    if screen_punches:
        assert json.loads(pending[1]["payload"])["type"] == first_type
    assert [p["idempotency_key"] for p in pending[1 + screen_punches:]] == bridge_keys
    keys = [p["idempotency_key"] for p in pending]
    assert all(keys) and len(set(keys)) == len(keys)
    return keys, next_type


def test_queued_actions_are_applied_exactly_once_in_order_under_faults(agent: Agent, devserver):
    # Idle detection would stop the timer of this untouched session by itself.
    set_policy(devserver, idleDetection={"enabled": False, "pauseTimerAfterMinutes": 60})
    open_main(agent)
    sign_in_to_dashboard(agent)
    rng = random.Random(os.environ.get("KELVO_REL_SEED", "delivery"))
    stored, next_type, faults_seen, batches = [], "in", {}, 0
    while len(stored) < ACTIONS:
        keys, next_type = store_batch(agent, devserver, rng, min(BATCH, ACTIONS - len(stored)), next_type)
        stored += keys
        # Round robin, so every fault meets every run of at least six batches.
        fault = sorted(FAULTS)[batches % len(FAULTS)]
        batches += 1
        faults_seen[fault] = faults_seen.get(fault, 0) + 1
        if fault == "flapping":
            flapper = Flapper(devserver)
            flapper.start()
            # Passes run while the API comes and goes; then it stays up to finish.
            for _ in range(4):
                agent.driver.refresh()
                time.sleep(rng.uniform(0.5, 3.0))
            flapper.stop()
        else:
            FAULTS[fault](devserver)
            devserver.control("POST", "/up", {})
        replay_until_empty(agent, devserver)
        sends = len(requests_to(devserver, "POST", STOP))
        assert sends >= STOP_SENDS.get(fault, 1), f"the stop was sent {sends} times under {fault!r}"
        devserver.control("POST", "/reset", {})
        # The next batch starts from a dashboard that polled after the last replay.
        agent.driver.refresh()

    log = devserver.control("GET", "/applied")["applied"]
    queued = [a["idempotency_key"] for a in log if a["kind"] in QUEUED_KINDS]
    assert len(queued) == len(set(queued)), "an action was applied twice"
    assert queued == stored, (f"applied {len(queued)} of {len(stored)} punches and stops, or out of order "
                              f"(faults {faults_seen})")
    starts = [a for a in log if a["kind"] == "timer_start"]
    assert len(starts) == batches
    # Each stop ended the timer its own batch started, and nothing else started or stopped one.
    timers = [(a["kind"], a["detail"]["id"]) for a in log if a["kind"] in ("timer_start", "timer_stop")]
    assert timers == [(kind, s["detail"]["id"]) for s in starts for kind in ("timer_start", "timer_stop")]
    assert outbox_count(agent) == 0
    stops = sum(1 for a in log if a["kind"] == "timer_stop")
    print(f"delivery: {len(stored)} actions ({stops} stops, {len(stored) - stops} punches, "
          f"{batches} batches), faults per batch {faults_seen}")
