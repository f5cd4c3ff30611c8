#!/usr/bin/env python3
"""Crash safety of the outbox: kill the driver with SIGKILL at random moments.

After every kill the database must pass `PRAGMA integrity_check`, and the next
launch must find every acknowledged enqueue exactly once (same id), none of the
acknowledged removals, and attempt counts no lower than acknowledged. Only the
one operation that had begun but was not acknowledged may go either way.

    outbox_crash.py DRIVER --kills N [--seed S] [--data-dir DIR]
"""
import argparse
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time


class Model:
    """What the acknowledgements promise about the table."""

    def __init__(self):
        self.rows = {}        # id -> [key, acknowledged increments]
        self.removed = set()  # acknowledged removals
        self.keys = set()     # every key ever acknowledged

    def check(self, found, in_flight):
        """found: id -> (key, attempts) at start-up; in_flight: ('E', key) | ('I', id) | ('R', id) | None."""
        faults = []
        seen_keys = {}
        for rid, (key, _) in found.items():
            seen_keys.setdefault(key, []).append(rid)
        for key, ids in seen_keys.items():
            if len(ids) > 1:
                faults.append(f"key {key} stored {len(ids)} times: {ids}")
        for rid, (key, incs) in self.rows.items():
            if rid not in found:
                if in_flight != ("R", rid):
                    faults.append(f"acknowledged row {rid} ({key}) lost")
                continue
            if found[rid][0] != key:
                faults.append(f"row {rid} holds {found[rid][0]}, acknowledged as {key}")
            extra = 1 if in_flight == ("I", rid) else 0
            if not incs <= found[rid][1] <= incs + extra:
                faults.append(f"row {rid} has {found[rid][1]} attempts, acknowledged {incs}")
        for rid in self.removed & found.keys():
            faults.append(f"removed row {rid} came back")
        for rid, (key, attempts) in found.items():
            if rid in self.rows:
                continue
            if in_flight == ("E", key) and key not in self.keys and attempts == 0:
                continue
            faults.append(f"unexpected row {rid} ({key})")
        return faults

    def adopt(self, found):
        """After a clean check, the start-up listing is the truth (settles the in-flight op)."""
        for rid in list(self.rows):
            if rid not in found:
                self.removed.add(rid)
                del self.rows[rid]
        for rid, (key, attempts) in found.items():
            self.rows[rid] = [key, attempts]
            self.keys.add(key)

    def apply(self, line):
        parts = line.split()
        if parts[0] == "E":
            rid = int(parts[1])
            self.rows[rid] = [parts[2], 0]
            self.keys.add(parts[2])
        elif parts[0] == "I":
            self.rows[int(parts[1])][1] += 1
        elif parts[0] == "R":
            rid = int(parts[1])
            self.rows.pop(rid, None)
            self.removed.add(rid)


def integrity(db_file):
    if not os.path.exists(db_file):
        return "ok"
    con = sqlite3.connect(db_file)
    try:
        return con.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        con.close()


def run_once(driver, data_dir, seed, rng):
    """One launch killed at a random moment (rng None: a clean launch doing nothing).

    Returns (start-up listing, acknowledged lines, in-flight op, reached READY, fault)."""
    if rng is None:
        out = subprocess.run([driver, data_dir, seed, "0"], stdout=subprocess.PIPE, text=True, check=True).stdout
    else:
        proc = subprocess.Popen([driver, data_dir, seed], stdout=subprocess.PIPE, text=True)
        # Mostly kill during the operation stream; sometimes during start-up.
        time.sleep(rng.uniform(0, 0.004) if rng.random() < 0.1 else rng.uniform(0.005, 0.12))
        proc.send_signal(signal.SIGKILL)
        out, _ = proc.communicate()
    found, acks, in_flight, ready = {}, [], None, False
    for line in out.splitlines():
        if line.startswith("FAIL"):
            return found, acks, in_flight, ready, line
        if line == "READY":
            ready = True
        elif line.startswith("P "):
            _, rid, key, attempts = line.split()
            found[int(rid)] = (key, int(attempts))
        elif line.startswith("B "):
            _, op, arg = line.split()
            in_flight = (op, arg if op == "E" else int(arg))
        elif line[:1] in ("E", "I", "R"):
            acks.append(line)
            in_flight = None
    return found, acks, in_flight, ready, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("driver")
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--data-dir")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    data_dir = args.data_dir or tempfile.mkdtemp(prefix="kelvo-outbox-crash-")
    db_file = os.path.join(data_dir, "outbox.sqlite")
    model, in_flight = Model(), None
    acked_ops = 0
    for kill in range(args.kills):
        found, acks, next_in_flight, ready, fail = run_once(args.driver, data_dir, f"{args.seed}x{kill}", rng)
        if fail:
            sys.exit(f"launch {kill}: driver reported {fail}")
        if ready:
            faults = model.check(found, in_flight)
            if faults:
                sys.exit(f"launch {kill} (seed {args.seed}): " + "; ".join(faults[:10]))
            model.adopt(found)
            for line in acks:
                model.apply(line)
            acked_ops += len(acks)
            in_flight = next_in_flight
        # Killed before READY: nothing was done this launch, the old in-flight op stays open.
        state = integrity(db_file)
        if state != "ok":
            sys.exit(f"launch {kill}: integrity_check says {state}")
    # A last clean launch settles the final state.
    found, _, _, ready, fail = run_once(args.driver, data_dir, f"{args.seed}xlast", None)
    faults = model.check(found, in_flight) if ready and not fail else [fail or "no READY"]
    if faults:
        sys.exit("final launch: " + "; ".join(faults[:10]))
    print(f"outbox crash: {args.kills} kills, {acked_ops} acknowledged operations, "
          f"{len(model.rows)} rows at the end, seed {args.seed}: ok")


if __name__ == "__main__":
    main()
