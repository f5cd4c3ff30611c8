"""The real agent in a Wayland session: the idle stop fires where the
compositor says the user is idle (sway), and under a compositor without an
idle protocol (weston) the dashboard says idle detection is unavailable and no
timer is stopped, although the X server the agent draws on has seen no input
for well past the threshold. The agent draws on the session's Xvfb, as an X
program under Xwayland would, and reaches the compositor through an absolute
WAYLAND_DISPLAY."""
import subprocess
import time

import pytest

import compositors as c
from agent_session import agent_in
from harness.dashboard_steps import open_main, sign_in_to_dashboard, start_timer, text_present
from harness.fixtures import backend, fresh_data  # noqa: F401 (fixtures: a fresh installation, a backend)

LINE = "Idle detection isn't available on this desktop"


@pytest.fixture(scope="module", autouse=True)
def window_manager():
    proc = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    yield
    proc.terminate()
    proc.wait(10)


pytestmark = pytest.mark.backend_policy(activityTracking={"mode": "idle_only", "uploadIntervalSeconds": 3600},
                                        idleDetection={"enabled": True, "pauseTimerAfterMinutes": 1})


def timer_stops(backend):
    return [a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == "timer_stop"]


@pytest.mark.parametrize("compositor", [c.start_sway], indirect=True)
def test_idle_stop_fires_where_the_compositor_sees_no_input(compositor, backend):
    agent = agent_in(compositor, "x11")
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)
        assert not text_present(agent, LINE)
        start_timer(agent)
        c.wait_for(lambda: timer_stops(backend), timeout=120, interval=1, what="idle stop")
        idle = c.wait_for(lambda: backend.control("GET", "/activity")["idle_intervals"], what="idle interval")
        assert idle[0]["idle_seconds"] >= 60
    finally:
        agent.quit()


@pytest.mark.parametrize("compositor", [c.start_weston], indirect=True)
def test_no_idle_protocol_shows_the_line_and_stops_nothing(compositor, backend):
    agent = agent_in(compositor, "x11")
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)
        c.wait_for(lambda: text_present(agent, LINE), what="the unavailable line")
        assert agent.invoke("get_system_idle_seconds") == {"ok": 0}
        assert agent.invoke("get_system_idle_seconds", {"strict": True}) == {"error": LINE}
        start_timer(agent)
        # Two idle checks (30 s apart) pass with the threshold (60 s) behind the X server's idle time.
        time.sleep(65)
        assert timer_stops(backend) == []
        agent.screenshot("idle-unavailable-line")
    finally:
        agent.quit()


@pytest.fixture
def compositor(request):
    comp = request.param()
    yield comp
    comp.stop()
