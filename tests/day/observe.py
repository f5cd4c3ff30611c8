"""What the day looks at after every step: the screens the main page passed
through (a recorder inside the page), errors left on screen, the tray text
against the backend's state, the backend's applied list and request log, and
the memory of the agent's processes."""
from datetime import datetime

from harness.procfs import private_dirty_kb, tree

# Samples the main page every 250 ms: did the sign-in screen show, and how long
# did the longest stretch of one progress screen last. Survives screen changes,
# not a page load (then it is installed again and says so).
_RECORDER = """
if (!window.__dayWatch) {
  const w = window.__dayWatch = {signIn: 0, progressSince: null, longest: 0, longestTitle: '', installed: Date.now()};
  setInterval(() => {
    const now = Date.now();
    if (document.querySelector('.sign-in-screen')) w.signIn += 1;
    const title = document.querySelector('.progress-screen .progress-title');
    if (title) {
      if (w.progressSince === null) w.progressSince = now;
      if (now - w.progressSince > w.longest) { w.longest = now - w.progressSince; w.longestTitle = title.textContent; }
    } else {
      w.progressSince = null;
    }
  }, 250);
  return false;
}
return true;
"""
_READ_AND_RESET = """
const w = window.__dayWatch;
if (!w) return null;
const seen = {signIn: w.signIn, longest: w.longest, longestTitle: w.longestTitle};
w.signIn = 0; w.longest = 0; w.longestTitle = '';
return seen;
"""
_ALERTS = """
return [...document.querySelectorAll('[role=alert]')]
  .filter((e) => e.offsetParent !== null || e.getClientRects().length > 0)
  .map((e) => e.textContent.trim());
"""


def install_recorder(driver):
    """True when the recorder was already there (the page was not reloaded)."""
    return driver.execute_script(_RECORDER)


def read_recorder(driver):
    return driver.execute_script(_READ_AND_RESET)


def alerts(driver):
    return driver.execute_script(_ALERTS) or []


def agent_memory_kb(agent):
    """Private dirty memory of the agent and its web and network processes."""
    return private_dirty_kb(tree(agent.pid()))


# --- the backend's view ---
def day_actions(applied, user):
    """The user's applied actions as (kind, what), in the backend's order."""
    out = []
    for a in applied:
        if a["user"] != user:
            continue
        what = a["detail"].get("type") if a["kind"] == "attendance_punch" else (
            a["workspace"] if a["kind"] == "device_register" else None)
        out.append((a["kind"], what))
    return out


def duplicate_keys(applied):
    keys = [a["idempotency_key"] for a in applied if a["idempotency_key"]]
    return sorted({k for k in keys if keys.count(k) > 1})


def backend_state(applied, user):
    """(punched in, timer running) as the backend's applied list leaves them."""
    punched_in, running = False, set()
    for a in applied:
        if a["user"] != user:
            continue
        if a["kind"] == "attendance_punch":
            punched_in = a["detail"].get("type") == "in"
        elif a["kind"] == "timer_start":
            running.add(a["detail"]["id"])
        elif a["kind"] == "timer_stop":
            running.discard(a["detail"]["id"])
    return punched_in, bool(running)


def tray_disagreement(text, punched_in, running, first_name):
    """Why the tray text does not match the backend (None when it does)."""
    parts = (text or "").split(" \u00b7 ")
    want_head = ["Kelvo", first_name, "In" if punched_in else "Out"]
    if parts[:3] != want_head:
        return f"{text!r} does not start with {' · '.join(want_head)!r}"
    if ("Timer running" in parts) != running:
        return f"{text!r} {'lacks' if running else 'shows'} 'Timer running'"
    stale = [p for p in parts if p == "Offline" or p.endswith(" pending")]
    if stale:
        return f"{text!r} still shows {stale}"
    return None


GRACE_S = 10


def spent_token_sends(requests):
    """Refresh grants that sent a token already spent (answered 200 before) more than
    GRACE_S seconds after it was spent; the log names each token by a hash."""
    spent_at, late = {}, []
    for r in sorted(requests, key=lambda r: r["seq"]):
        if r["path"] != "/auth/v1/token" or r["query"].get("grant_type") != "refresh_token":
            continue
        token = (r.get("body") or {}).get("refresh_token")
        at = datetime.fromisoformat(r["at"].replace("Z", "+00:00")).timestamp()
        if token in spent_at and at - spent_at[token] > GRACE_S:
            late.append(f"{token} sent {at - spent_at[token]:.0f} s after it was spent (answer {r['status']})")
        if r["status"] == 200 and token not in spent_at:
            spent_at[token] = at
    return late
