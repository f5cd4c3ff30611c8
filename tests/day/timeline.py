"""The day's record: one line per step with the outcome of each check, written
to artifacts/ as the day goes, so a run that dies half way still says where.

A check that fails because of a known fault still open elsewhere is recorded
as expected; one of those that passes is a failure too (the fault is gone, so
its entry in KNOWN_FAULTS must go)."""
import os
import time
import traceback

from harness.agent import ARTIFACTS


class Timeline:
    def __init__(self, name, known_faults, header=""):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.path = os.path.join(ARTIFACTS, f"{name}.txt")
        self.known = known_faults
        self.results = []  # (step, check, ok, detail)
        self.step = None
        self.step_started = None
        self.step_checks = []
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(f"{header}\n" if header else "")
        self.day_started = time.monotonic()

    def begin(self, step):
        self.step, self.step_started, self.step_checks = step, time.monotonic(), []
        print(f"day: step {step}", flush=True)

    def check(self, name, ok, detail=""):
        """Records one check of the current step; never raises."""
        ok = bool(ok)
        self.results.append((self.step, name, ok, detail))
        mark = "ok" if ok else ("FAILED (known fault)" if self.known.get((self.step, name)) else "FAILED")
        self.step_checks.append(f"{name}: {mark}" + ("" if ok or not detail else f" [{detail}]"))
        if not ok:
            print(f"day: step {self.step}: check {name!r} failed: {detail}", flush=True)
        return ok

    def abort(self, error):
        """The step stopped on an error: recorded as the check 'step completes'."""
        detail = f"{type(error).__name__}: {error}".strip()
        self.check("step completes", False, detail.splitlines()[0] if detail else "")
        traceback.print_exception(error)

    def end(self, screenshot):
        took = time.monotonic() - self.step_started
        line = (f"step {self.step} | {took:6.1f} s | " + "; ".join(self.step_checks)
                + f" | {os.path.relpath(screenshot, os.path.dirname(self.path)) if screenshot else 'no screenshot'}")
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def verdict(self):
        """(unexpected failures, known faults seen, known faults that did not show)."""
        failed = [(s, c, d) for s, c, ok, d in self.results if not ok]
        unexpected = [(s, c, d) for s, c, d in failed if not self.known.get((s, c))]
        seen = {(s, c) for s, c, _ in failed if self.known.get((s, c))}
        ran = {(s, c) for s, c, _, _ in self.results}
        # A known fault whose check never ran (the day ended earlier) proves nothing either way.
        gone = [key for key in self.known if key in ran and key not in seen]
        return unexpected, sorted(seen), gone

    def summary(self, extra=""):
        unexpected, seen, gone = self.verdict()
        lines = [f"day took {time.monotonic() - self.day_started:.0f} s"]
        lines += [f"FAILED step {s}, check {c!r}: {d}" for s, c, d in unexpected]
        lines += [f"known fault at step {s}, check {c!r}: {self.known[(s, c)]}" for s, c in seen]
        lines += [f"FIXED? step {s}, check {c!r} passed although {self.known[(s, c)]!r} was expected; "
                  f"remove it from KNOWN_FAULTS" for s, c in gone]
        if extra:
            lines.append(extra)
        with open(self.path, "a", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return "\n".join(lines)
