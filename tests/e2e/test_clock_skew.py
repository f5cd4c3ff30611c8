"""A computer whose clock is hours off: the real agent under libfaketime (its
wall clock 3 hours ahead or behind, its monotonic clock true) against the
reference backend on the true time. Sign-in reaches the dashboard, a punch
and five status polls go through on renewed tokens without a flood of
refresh grants, and the clock notice shows once."""
import time

import pytest

from harness.agent import Agent, Devserver, faked_clock, wait_for
from harness.dashboard_steps import clock_badge, press
from harness.pages import applied, open_window, refresh_grants, register_device, shot, sign_in, wait_dashboard

# Access tokens of 90 s: stale (inside the 60 s margin) 30 s after they arrive,
# so the refresh cycles an hour-long token would go through come every half
# minute or so. A renewal is due at most once per 30 s (the minimum interval).
TOKEN_TTL = 90
REFRESH_EVERY_S = 30
POLLS = 5
NOTICE = ("Your computer's clock is off by about 3 hours. Kelvo Time works, but times you see may look wrong. "
          "Set the clock to update automatically.")

# Every time the clock note appears on the page, its text.
_NOTE_RECORDER = """
if (!window.__clockNotes) {
  const seen = window.__clockNotes = [];
  let shown = false;
  const look = () => {
    const note = document.querySelector('.clock-note');
    if (note && !shown) seen.push(note.textContent.trim());
    shown = !!note;
  };
  new MutationObserver(look).observe(document.body, {subtree: true, childList: true, characterData: true});
  look();
}
"""


@pytest.mark.parametrize("offset", ["+3h", "-3h"])
def test_a_clock_hours_off_signs_in_punches_and_polls_without_a_refresh_storm(offset):
    backend = Devserver(ttl=TOKEN_TTL)
    agent = Agent(env=faked_clock(offset))
    try:
        open_window(agent)
        agent.driver.execute_script(_NOTE_RECORDER)
        started = time.monotonic()
        sign_in(agent)
        register_device(agent, "Skewed desk")
        wait_dashboard(agent)
        shot(agent, f"clock-skew-{offset}-dashboard")

        press(agent, "Office")
        wait_for(lambda: applied(backend, "attendance_punch"), timeout=30, what="the punch applied")
        wait_for(lambda: clock_badge(agent) == "On clock", timeout=30, what="the dashboard showing the punch")
        assert agent.driver.execute_script("return window.__clockNotes") == [NOTICE]
        press(agent, "Dismiss the clock notice")

        def polls():
            log = backend.control("GET", "/requests")["requests"]
            return [r for r in log if r["method"] == "GET" and r["path"] == "/api/v1/attendance/today"]
        wait_for(lambda: len(polls()) >= POLLS, timeout=(POLLS + 1) * 30, interval=1, what=f"{POLLS} status polls")
        elapsed = time.monotonic() - started

        log = backend.control("GET", "/requests")["requests"]
        grants = refresh_grants(log)
        # A flood is hundreds a minute; renewing 90 s tokens takes one per half minute at most.
        assert 1 <= len(grants) <= 1 + elapsed // REFRESH_EVERY_S, \
            f"{len(grants)} refresh grants in {elapsed:.0f} s: {[(r['at'], r['status']) for r in grants]}"
        assert all(r["status"] == 200 for r in grants), [(r["at"], r["status"]) for r in grants]
        print(f"{offset}: {len(grants)} refresh grants in {elapsed:.0f} s, at {[r['at'][11:19] for r in grants]}")
        # Renewed before they expired: the API never had to refuse a token.
        refused = [(r["method"], r["path"]) for r in log if r["path"].startswith("/api/") and r["status"] == 401]
        assert not refused, refused
        assert all(p["status"] == 200 for p in polls()), polls()
        # Dismissed, the note stayed away across the renewals.
        assert agent.driver.execute_script("return window.__clockNotes") == [NOTICE]
        assert clock_badge(agent) == "On clock"
    finally:
        agent.quit()
        backend.stop()
