"""Exactly-once delivery of queued punches under faults, against the real agent.

Punches are stored through the page's own bridge (outbox_enqueue, as the
interface stores an action it could not send) and replayed by the interface's
own queue logic, which runs whenever the dashboard appears; the page is
reloaded to start a pass. Meanwhile the devserver loses answers after applying
the action, answers 500 or an HTML error page, answers the probe too slowly and
flaps the whole API down and up. Afterwards every punch was applied exactly
once, in the order it was stored, and the outbox is empty.

KELVO_REL_ACTIONS sets the number of punches (200 by default; `make stress`
uses 10 000)."""
import json
import os
import random
import threading
import time
import uuid

import pytest

from agent import Agent, wait_for
from dashboard_steps import open_main, sign_in_to_dashboard, start_devserver

ACTIONS = int(os.environ.get("KELVO_REL_ACTIONS", "200"))
BATCH = 25
ATTENDANCE = "/api/v1/attendance"


@pytest.fixture
def devserver():
    d = start_devserver()
    yield d
    d.stop()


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


FAULTS = {
    "answer lost after apply": lambda d: d.control("POST", "/fail", {"method": "POST", "path": ATTENDANCE,
                                                                     "status": 200, "after_apply": True,
                                                                     "times": 3}),
    "500": lambda d: d.control("POST", "/fail", {"method": "POST", "path": ATTENDANCE, "status": 500, "times": 2}),
    "HTML error page": lambda d: d.control("POST", "/fail", {"method": "POST", "path": ATTENDANCE, "status": 502,
                                                             "body": "<html><body>Bad gateway</body></html>"}),
    "slow probe": lambda d: d.control("POST", "/delay", {"method": "OPTIONS", "path": "/api/v1/me", "ms": 4500}),
    "flapping": None,
    "none": lambda d: None,
}


def outbox_count(agent):
    reply = agent.invoke("outbox_count")
    assert "ok" in reply, reply
    return reply["ok"]


def replay_until_empty(agent, devserver, deadline_s=240):
    """Reloads the page (each load replays once the dashboard shows) until the outbox is empty."""
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        agent.driver.refresh()
        try:
            wait_for(lambda: outbox_count(agent) == 0, timeout=12, interval=0.5, what="outbox drained")
            return
        except AssertionError:
            # A fault ended the pass; a slow probe stays until it is removed.
            devserver.control("POST", "/delay", {"method": "OPTIONS", "path": "/api/v1/me", "ms": 0})
    raise AssertionError(f"outbox still holds {outbox_count(agent)} items")


def test_queued_punches_are_applied_exactly_once_in_order_under_faults(agent: Agent, devserver):
    open_main(agent)
    sign_in_to_dashboard(agent)
    rng = random.Random(os.environ.get("KELVO_REL_SEED", "delivery"))
    stored, next_type, faults_seen = [], "in", {}
    while len(stored) < ACTIONS:
        batch = []
        for _ in range(min(BATCH, ACTIONS - len(stored))):
            key = f"attendance_punch-{uuid.uuid4()}"
            payload = json.dumps({"type": next_type, "mode": rng.choice(["office", "wfh"]),
                                  "device_id": "reliability", "client_version": "0.1.0"})
            assert "ok" in agent.invoke("outbox_enqueue", {"kind": "attendance_punch", "payload": payload,
                                                           "idempotencyKey": key})
            batch.append(key)
            next_type = "out" if next_type == "in" else "in"
        stored += batch
        # Round robin, so every fault meets every run of at least six batches.
        fault = sorted(FAULTS)[(len(stored) - 1) // BATCH % len(FAULTS)]
        faults_seen[fault] = faults_seen.get(fault, 0) + 1
        flapper = None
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
        replay_until_empty(agent, devserver)
        devserver.control("POST", "/reset", {})

    applied = [a["idempotency_key"] for a in devserver.control("GET", "/applied")["applied"]
               if a["kind"] == "attendance_punch"]
    ours = [k for k in applied if k in set(stored)]
    assert len(ours) == len(set(ours)), "a punch was applied twice"
    assert ours == stored, f"applied {len(ours)} of {len(stored)} punches, or out of order (faults {faults_seen})"
    assert outbox_count(agent) == 0
    print(f"delivery: {len(stored)} punches, faults per batch {faults_seen}")
