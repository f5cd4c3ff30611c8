"""A working day, compressed: the real kelvo-time against the reference backend
with short-lived access tokens, driven through its screens (WebDriver), its
tray (D-Bus) and the backend's control API, step after step as one user lives
it. After every step the same checks run (see Day.after_step); the timeline
and a screenshot per step land in artifacts/.

From the restart in step 5 on, the agent's wall clock runs 3 hours ahead of
the backend's (libfaketime), as on a computer without time sync: the session
comes back from the keyring, and the rest of the day (sign-out and a sign-in
link included) runs on a clock that is off. Every check compares what the
agent shows and sent with the backend's own records, never with a clock, so
each keeps its meaning; the clock notice is looked for after the restart.

KELVO_DAY_SEED: with it, the faults met on the way (lost answers, errors,
garbage, slow answers) are drawn at random from that seed; without it, each
run meets the same fixed ones. KELVO_DAY_TOKEN_TTL: access-token lifetime in
seconds (120 by default: the agent renews a token once it has less than 60 s
left, so every token lives 60 s in its hands)."""
import os
import random

import pytest

from harness.dashboard_steps import NotificationServer
from harness.pages import shot

from day import KNOWN_FAULTS, TOKEN_TTL, Backend, Day
from observe import agent_memory_kb
from steps import STEPS
from timeline import Timeline


def run_day(seed):
    rng = random.Random(seed) if seed is not None else None
    header = f"day: access tokens {TOKEN_TTL} s, faults {'seed ' + str(seed) if rng else 'fixed'}"
    print(header, flush=True)
    timeline = Timeline("day-timeline" if seed is None else f"day-timeline-{seed}", KNOWN_FAULTS, header)
    backend = Backend(TOKEN_TTL)
    notifier = NotificationServer()
    day = Day(backend, notifier, timeline, rng)
    try:
        # Idle stops stay out of the way until the idle step; a lower mode, so the policy can tighten later.
        backend.policy(idleDetection={"enabled": False, "pauseTimerAfterMinutes": 1},
                       activityTracking={"mode": "idle_only"})
        for number, (name, run, shows_sign_in, ends_signed_out) in enumerate(STEPS, 1):
            timeline.begin(name)
            picture = None
            try:
                run(day)
                day.after_step(shows_sign_in, ends_signed_out)
                if number == 2:
                    day.memory_base = agent_memory_kb(day.agent)
            except Exception as e:  # noqa: BLE001 - any failure ends the day at this step, recorded
                timeline.abort(e)
            finally:
                try:
                    picture = shot(day.agent, f"day-{number:02d}" + ("" if seed is None else f"-{seed}"))
                except Exception:  # noqa: BLE001 - a dead page still gets its line
                    picture = None
                timeline.end(picture)
            if any(s == name and not ok and c == "step completes" for s, c, ok, _ in timeline.results):
                break
    finally:
        if day.agent:
            day.agent.quit()
        notifier.stop()
        backend.stop()
    return timeline


def test_a_working_day():
    seed = os.environ.get("KELVO_DAY_SEED")
    timeline = run_day(int(seed) if seed else None)
    report = timeline.summary()
    print(report)
    unexpected, seen, gone = timeline.verdict()
    aborted_by_known = [s for s, c, _ in unexpected if c == "step completes"
                        and any(k[0] == s for k in seen)]
    real = [u for u in unexpected if u[0] not in aborted_by_known]
    assert not real and not gone, f"the day failed (timeline {timeline.path}):\n{report}"
    if seen:
        pytest.xfail("known faults: " + "; ".join(KNOWN_FAULTS[k] for k in seen))
