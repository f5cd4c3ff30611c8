"""The interface as a user meets it, against the real agent and the reference
backend: sign-in, registration, punches online and offline, timers, the
workspace switch, sign-out, a restart on the saved session and the sign-in
link that comes back through the URL scheme."""
import subprocess

import pytest

from harness.agent import AGENT, Agent, wait_for
from harness.pages import (
    DEMO_EMAIL, OFFLINE_QUEUED, REGISTER_HEADING, WELCOME, applied, clear_keyring, click, fill,
    follow_link_once, open_window, page_text, register_device, requests_to, shot, sign_in, tray_label,
    wait_dashboard, wait_gone, wait_text,
)


@pytest.fixture
def agent(devserver):
    """A first run: empty keyring, fresh data directory, the backend up."""
    clear_keyring()
    a = Agent()
    yield a
    a.quit()


def signed_in_dashboard(agent: Agent) -> str:
    open_window(agent)
    sign_in(agent)
    register_device(agent)
    return wait_dashboard(agent)


def test_first_run_signs_in_registers_and_shows_the_dashboard(agent: Agent, devserver):
    open_window(agent)
    text = wait_text(agent, WELCOME)
    assert "Sign in to punch attendance, track time, and sync with your team workspace." in text
    assert "Secure sign-in via your Norrel workspace" in text
    shot(agent, "ui-01-sign-in")

    sign_in(agent)
    text = wait_text(agent, REGISTER_HEADING)
    assert "One-time setup" in text
    assert "Privacy \u00b7 app names" in text
    assert "This workspace collects application names during logged time. Only continue if you consent." in text
    shot(agent, "ui-02-consent")

    register_device(agent, "E2E desk")
    text = wait_dashboard(agent)
    for expected in ("Demo User", DEMO_EMAIL, "Kelvo AI", "Online", "Clocked out", "All synced", "Office",
                     "WFH", "Punch out", "Start timer", "Open timesheet", "Sign out"):
        assert expected in text, expected
    wait_for(lambda: tray_label(agent).startswith("Kelvo \u00b7 Demo \u00b7 Out"), what="tray text")
    shot(agent, "ui-03-dashboard")

    registrations = applied(devserver, "device_register")
    assert len(registrations) == 1
    assert registrations[0]["detail"]["device_label"] == "E2E desk"
    assert registrations[0]["detail"]["consent_mode"] == "app_names"


def test_wrong_password_is_refused_with_the_catalogue_text(agent: Agent):
    open_window(agent)
    sign_in(agent, DEMO_EMAIL, "not-the-password")
    text = wait_text(agent, "Incorrect email or password")
    assert REGISTER_HEADING not in text
    shot(agent, "ui-04-wrong-password")
    # Editing a field clears the error.
    fill(agent, "Password", "x")
    wait_gone(agent, "Incorrect email or password")


def test_punch_in_online_changes_the_tray_text(agent: Agent, devserver):
    signed_in_dashboard(agent)
    click(agent, "Office")
    wait_text(agent, "Punched in \u00b7 Office")
    wait_text(agent, "Clocked in")
    wait_text(agent, "On clock")
    wait_for(lambda: tray_label(agent).endswith("\u00b7 In") or " \u00b7 In \u00b7" in tray_label(agent),
             what="tray text In")
    assert tray_label(agent).startswith("Kelvo \u00b7 Demo \u00b7 In")
    shot(agent, "ui-05-punched-in")
    punches = applied(devserver, "attendance_punch")
    assert len(punches) == 1
    assert button_disabled(agent, "Office") and not button_disabled(agent, "Punch out")


def button_disabled(agent: Agent, label: str) -> bool:
    return agent.driver.execute_script(
        "return [...document.querySelectorAll('button')]"
        ".find(b => b.innerText.trim() === arguments[0]).disabled", label)


def test_offline_punch_is_queued_and_replayed_once(agent: Agent, devserver):
    signed_in_dashboard(agent)
    devserver.control("POST", "/down", {})
    click(agent, "Office")
    wait_text(agent, OFFLINE_QUEUED)
    # The count is read every 10 s and the probe runs every 15 s.
    wait_text(agent, "1 syncing", timeout=30)
    wait_text(agent, "Offline", timeout=30)
    wait_for(lambda: tray_label(agent).endswith("\u00b7 Offline \u00b7 1 pending"), timeout=30,
             what="tray text offline with one pending")
    shot(agent, "ui-06-offline-queued")
    assert agent.invoke("outbox_count") == {"ok": 1}
    assert applied(devserver, "attendance_punch") == []

    devserver.control("POST", "/up", {})
    wait_text(agent, "Synced 1 offline action.", timeout=40)
    wait_text(agent, "All synced", timeout=30)
    wait_text(agent, "Clocked in", timeout=40)
    shot(agent, "ui-07-synced")
    assert agent.invoke("outbox_count") == {"ok": 0}
    punches = applied(devserver, "attendance_punch")
    assert len(punches) == 1
    posts = [r for r in requests_to(devserver, "POST", "/api/v1/attendance") if r["status"] == 201]
    assert len(posts) == 1 and posts[0]["idempotency_key"] == punches[0]["idempotency_key"]


def test_timer_starts_and_stops_from_a_recent_task(agent: Agent, devserver):
    signed_in_dashboard(agent)
    # A first start through the form puts the task into the recent list.
    click(agent, "Start timer")
    wait_text(agent, "Stop timer")
    first_task = agent.driver.execute_script("return document.querySelector('.running-timer__task').innerText")
    click(agent, "Stop timer")
    wait_text(agent, "Recent tasks")

    recent = agent.driver.execute_script(
        "return [...document.querySelectorAll('.recent-task__title')].map(e => e.innerText)")
    assert recent == [first_task]
    shot(agent, "ui-08-recent-tasks")
    agent.driver.execute_script("document.querySelector('.recent-task').click()")
    text = wait_text(agent, "Stop timer")
    assert first_task in text
    wait_for(lambda: "Timer running" in tray_label(agent), what="tray shows the timer")
    shot(agent, "ui-09-timer-running")
    click(agent, "Stop timer")
    wait_text(agent, "Start timer")

    starts = applied(devserver, "timer_start")
    stops = applied(devserver, "timer_stop")
    assert len(starts) == 2 and len(stops) == 2
    assert starts[0]["detail"]["task_id"] == starts[1]["detail"]["task_id"]


def test_switch_workspace_asks_consent_again(agent: Agent, devserver):
    signed_in_dashboard(agent)
    click(agent, "Switch")
    wait_text(agent, "Northwind Studio")
    text = page_text(agent)
    assert "Active" in text
    shot(agent, "ui-10-workspace-list")
    click(agent, "Northwind Studio")
    text = wait_text(agent, REGISTER_HEADING)
    assert "Privacy \u00b7 idle only" in text
    assert "We pause your timer when idle. We don't track apps." in text
    register_device(agent, "E2E desk")
    text = wait_dashboard(agent)
    assert "Northwind Studio" in text
    shot(agent, "ui-11-northwind-dashboard")
    registrations = applied(devserver, "device_register")
    assert [r["workspace"] for r in registrations] == ["kelvo-ai", "northwind-studio"]
    assert registrations[0]["device_id"] == registrations[1]["device_id"]


def test_sign_out_returns_to_sign_in_and_forgets_the_token(agent: Agent, devserver):
    signed_in_dashboard(agent)
    click(agent, "Sign out")
    text = wait_text(agent, "Sign out?")
    assert "You will need to sign in again to use Kelvo Time on this device." in text
    shot(agent, "ui-12-sign-out-dialog")
    agent.driver.execute_script(
        "[...document.querySelectorAll('.dialog button')].find(b => b.innerText.trim() === 'Sign out').click()")
    wait_text(agent, WELCOME)
    assert agent.invoke("keychain_get", {"account": "refresh_token"}) == {"ok": None}
    assert len(requests_to(devserver, "POST", "/auth/v1/logout")) == 1


def test_restart_lands_on_the_dashboard_from_the_saved_session(agent: Agent, devserver):
    signed_in_dashboard(agent)
    agent.quit()
    devserver.control("POST", "/reset", {})

    again = Agent()
    try:
        open_window(again)
        text = wait_dashboard(again)
        assert "Demo User" in text and WELCOME not in text
        shot(again, "ui-13-after-restart")
        grants = [r["query"].get("grant_type") for r in requests_to(devserver, "POST", "/auth/v1/token")]
        assert grants and set(grants) == {"refresh_token"}, grants
        assert len(applied(devserver, "device_register")) == 1
    finally:
        again.quit()


def request_sign_in_link(agent: Agent, devserver) -> str:
    """Asks for a sign-in link from the sign-in screen and opens it as the
    browser would; returns the callback address it leads to."""
    open_window(agent)
    wait_text(agent, WELCOME)
    fill(agent, "Email", DEMO_EMAIL)
    click(agent, "Email me a sign-in link")
    wait_text(agent, f"We sent a sign-in link to {DEMO_EMAIL}.")
    shot(agent, "ui-14-link-sent")
    links = devserver.control("GET", "/magic-links")["links"]
    assert len(links) == 1 and links[0]["email"] == DEMO_EMAIL
    callback = follow_link_once(links[0]["link"])
    assert callback.startswith("kelvo://auth/callback?code="), callback
    return callback


def assert_signed_in_by_link(agent: Agent, devserver, name: str):
    wait_for(lambda: agent.window_visible("main"), timeout=30, what="window shown by the callback")
    wait_text(agent, REGISTER_HEADING, timeout=30)
    shot(agent, name)
    pkce = [r for r in requests_to(devserver, "POST", "/auth/v1/token") if r["query"].get("grant_type") == "pkce"]
    assert len(pkce) == 1 and pkce[0]["status"] == 200
    assert agent.invoke("keychain_get", {"account": "refresh_token"})["ok"]


def test_sign_in_link_reaches_the_running_agent_after_a_restart(agent: Agent, devserver):
    callback = request_sign_in_link(agent, devserver)
    agent.quit()

    again = Agent()
    try:
        open_window(again)
        wait_text(again, WELCOME)
        # A second launch forwards the URL to the running instance and ends.
        assert subprocess.run([AGENT, callback], timeout=20).returncode == 0
        assert_signed_in_by_link(again, devserver, "ui-15-link-signed-in")
    finally:
        again.quit()


def test_sign_in_link_starts_the_agent_and_signs_in(agent: Agent, devserver):
    """The browser opens the link while the agent is not running: the URL
    comes with the start, before the page could listen for it."""
    callback = request_sign_in_link(agent, devserver)
    agent.quit()

    # An address of another scheme given with it is dropped before it is kept
    # for the page: only the kelvo: link is exchanged.
    forged = "https://app.example.test/auth/callback?code=from-https"
    started = Agent(extra_args=[forged, callback])
    try:
        assert_signed_in_by_link(started, devserver, "ui-16-link-cold-start")
        assert started.invoke("plugin:deep-link|get_current") == {"ok": [callback]}
    finally:
        started.quit()
