"""The activity probe against real compositors running headless: its idle
seconds follow the compositor's within a second (and its timer's slack), never
run ahead of the input, input resets them, a compositor without an idle
protocol reads as unavailable (even though the session's X server would
answer), and wlroots names the window in front.
And against a real screen locker on the session's X server: locked, the
figure reaches back to the last input before the lock."""
import os
import subprocess
import sys
import time

import pytest

import compositors as c

from harness.screen_saver import MateScreenSaver, nudge_pointer

# GTK windows with a chosen app id, as Wayland clients of the compositor.
WINDOW = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
GLib.set_prgname(sys.argv[1])
w = Gtk.Window(title=sys.argv[1])
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


# How late a reading may lag the time since the input beyond the one second the
# figure's whole seconds allow: the Wayland idle notice ("idle after 1 s") may come
# up to 5 % late (KWin's coarse timers), the probe dates the input 0.95 s before it
# (the earliest such a timer fires), and a compositor on a loaded machine (two
# cores shared by several test runs) delivers it up to some 150 ms later still.
LAG_SLACK = 0.25


def follows(probe, inject, own_idle=None, seconds=3.5):
    """Input, then readings while nothing happens: each within a second (and
    LAG_SLACK) of the time since the input, within a second of the compositor's
    own figure where it has one (read just before and just after it), and never
    more than the time since the input.
    Read every 20 ms, so the readings around the compositor's idle notice (about
    a second after the input) are among them. An injector that returns when it
    sent the input narrows the bound to that moment. Returns the last reading."""
    before = time.monotonic()
    sent = inject()
    after = time.monotonic()  # the input went in somewhere between the two
    if sent is not None:
        assert before <= sent <= after
        before = sent
    reading = None
    while time.monotonic() - after < seconds:
        # The compositor's own figure just before and just after: the probe's lies between.
        own_before = own_idle() / 1000 if own_idle else None
        asked = time.monotonic()
        reading = probe.idle()
        answered = time.monotonic()
        assert reading is not None
        assert asked - after - 1.0 - LAG_SLACK <= reading <= answered - before, (reading, asked - after,
                                                                                 answered - before)
        if own_idle:
            own_after = own_idle() / 1000
            assert own_before - 1.0 < reading <= own_after, (own_before, reading, own_after)
        time.sleep(0.02)
    return reading


def never_ahead_of_the_input(probe, inject, rounds=5):
    """The idle notice comes about a second after the input, sometimes a little
    early (KWin's coarse timers): a few rounds of input and readings across it."""
    for _ in range(rounds):
        follows(probe, inject, seconds=1.3)


def stays_active(probe, inject, seconds=3.0):
    """Input every half second keeps every reading below the one second that
    an idle stop with any threshold would need. The first input ends the idle
    stretch before it once the compositor has taken it in: Mutter answers the
    call that injects it first and resets its idle time a moment later (a
    reading of 3 right after the call was seen on a loaded machine)."""
    inject()
    c.wait_for(lambda: probe.idle() in (0, 1), timeout=2, what="the first input taken in")
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        inject()
        assert probe.idle() in (0, 1)
        time.sleep(0.5)


@pytest.fixture
def session(request):
    compositor = request.param()
    probe = c.Probe(compositor.env)
    yield compositor, probe
    probe.stop()
    compositor.stop()


@pytest.mark.parametrize("session", [c.start_sway], indirect=True)
def test_sway_idle_from_kde_idle_and_front_window_from_foreign_toplevels(session):
    sway, probe = session
    inject = lambda: c.sway_input(sway)
    assert probe.idle() is not None
    assert probe.ask("source") == "kde-idle", "sway 1.7 offers only org_kde_kwin_idle"
    assert follows(probe, inject) >= 3
    never_ahead_of_the_input(probe, inject)
    stays_active(probe, inject)

    assert probe.ask("front") == "none"
    windows = []
    try:
        for app_id in ("kelvo-first-app", "kelvo-second-app"):
            windows.append(subprocess.Popen([sys.executable, "-c", WINDOW, app_id],
                                            env=dict(sway.env, GDK_BACKEND="wayland", NO_AT_BRIDGE="1")))
            c.wait_for(lambda: probe.ask("front") == app_id, what=f"{app_id} in front")
        windows.pop().terminate()
        c.wait_for(lambda: probe.ask("front") == "kelvo-first-app", what="the first window in front again")
    finally:
        for w in windows:
            w.terminate()


@pytest.mark.parametrize("session", [c.start_kwin], indirect=True)
def test_kwin_idle_from_ext_idle_notify(session):
    kwin, probe = session
    inject = lambda: c.kwin_input(kwin)
    assert probe.idle() is not None
    assert probe.ask("source") == "ext-idle-notify", "preferred over org_kde_kwin_idle, which KWin offers too"
    assert follows(probe, inject) >= 3
    never_ahead_of_the_input(probe, inject)
    stays_active(probe, inject)
    assert probe.ask("front") == "none", "KWin tells no client which window is in front"


@pytest.mark.parametrize("session", [c.Mutter], indirect=True)
def test_mutter_idle_from_its_idle_monitor(session):
    mutter, probe = session
    assert probe.idle() is not None
    assert probe.ask("source") == "mutter"
    assert follows(probe, mutter.input, own_idle=mutter.idle_ms) >= 3
    stays_active(probe, mutter.input)
    assert probe.ask("front") == "none", "GNOME tells no client which window is in front"


@pytest.mark.parametrize("session", [c.start_weston], indirect=True)
def test_weston_without_idle_protocol_is_unavailable(session):
    weston, probe = session
    assert os.environ.get("DISPLAY"), "the session's Xvfb, which has an idle counter, must be there to be ignored"
    time.sleep(1.5)
    for _ in range(3):
        assert probe.idle() is None
        assert probe.ask("source") == "none"
        time.sleep(0.3)
    assert probe.ask("front") == "none"


def test_mate_screen_saver_lock_is_away_and_its_unlock_is_input():
    saver = MateScreenSaver()
    probe = c.Probe(dict(os.environ))
    try:
        nudge_pointer()  # the last input before the lock
        last_input = time.monotonic()
        time.sleep(2)
        saver.lock()
        # The probe learns of the lock from the saver's D-Bus signal, which may
        # come after the saver says it is active: input before it arrives would
        # count as work. A second: it took well under 0.1 s on an idle machine.
        time.sleep(1)
        # The lock screen sees the pointer; the figure still counts from the input before the lock.
        for _ in range(4):
            nudge_pointer()
            time.sleep(0.5)
            asked = time.monotonic()
            reading = probe.idle()
            assert asked - last_input - 1.0 - LAG_SLACK <= reading <= time.monotonic() - last_input, (
                reading, asked - last_input)
        time.sleep(3)  # the X server's idle count runs on past the unlock below
        saver.unlock()
        unlocked = time.monotonic()
        time.sleep(1.2)
        reading = probe.idle()
        assert reading <= time.monotonic() - unlocked, "unlocking is input"
    finally:
        probe.stop()
        saver.stop()
