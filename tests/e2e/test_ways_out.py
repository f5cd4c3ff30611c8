"""No screen without a way out, no typed input lost, no surprise action: the
real agent against the reference backend, through the screens a user sees."""
import os
import socket
import subprocess
import time
from urllib.parse import quote

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness.agent import AGENT, Agent, wait_for
# The first-run backend and agent, and the way to a signed-in dashboard.
from test_interface import agent, signed_in_dashboard  # noqa: F401
from harness.pages import (
    DEMO_EMAIL, REGISTER_HEADING, WELCOME, applied, click, field, fill, follow_link_once, open_window,
    page_text, register_device, requests_to, shot, sign_in, tray_label, wait_dashboard, wait_text,
)

SPENT_LINK = "This sign-in link has expired or was already used. Send a new one."
REFUSED_LINK = "This sign-in link couldn't be used. Send a new one from the sign-in screen."
ATTACKER = "Your account is locked. Call +1 555 0100"
NOTE = "What are you working on?"




def note_field(agent: Agent):
    return agent.driver.find_element(By.CSS_SELECTOR, f"input[placeholder='{NOTE}']")


def test_list_failure_retries_and_enter_in_an_empty_search_starts_nothing(agent: Agent, devserver):
    devserver.control("POST", "/fail", {"method": "GET", "path": "/api/v1/projects/mine", "status": 503})
    open_window(agent)
    sign_in(agent)
    wait_text(agent, REGISTER_HEADING)
    # The device name is offered from this computer's name.
    offered = wait_for(lambda: field(agent, "Device name").get_attribute("value"), what="device name offered")
    if not os.path.exists("/etc/machine-info"):
        assert offered == socket.gethostname()
    shot(agent, "ways-out-00-device-name-offered")
    register_device(agent)
    wait_text(agent, "Service Unavailable", timeout=30)
    shot(agent, "ways-out-01-lists-failed")
    click(agent, "Try again")
    wait_dashboard(agent)

    agent.driver.execute_script("document.querySelector('[aria-labelledby=\"task-label\"]').click()")
    search = wait_for(lambda: agent.driver.find_elements(By.CSS_SELECTOR, "input[placeholder='Search tasks…']"),
                      what="task search box")[0]
    search.send_keys("no such task" + Keys.ENTER)
    wait_text(agent, "No matching tasks")
    shot(agent, "ways-out-02-no-matching-task")
    time.sleep(2)  # a start would have gone out by now
    assert applied(devserver, "timer_start") == []
    assert requests_to(devserver, "POST", "/api/v1/timers/start") == []
    assert "Stop timer" not in page_text(agent)


def test_expired_and_forged_links_have_a_way_back_and_a_good_link_then_signs_in(agent: Agent, devserver):
    open_window(agent)
    wait_text(agent, WELCOME)
    fill(agent, "Email", DEMO_EMAIL)
    click(agent, "Email me a sign-in link")
    wait_text(agent, f"We sent a sign-in link to {DEMO_EMAIL}.")
    link = devserver.control("GET", "/magic-links")["links"][0]["link"]
    good = follow_link_once(link)
    spent = follow_link_once(link)  # the second opening of the same link
    assert good.startswith("kelvo://auth/callback?code="), good
    assert "error_code=otp_expired" in spent, spent

    agent.invoke("plugin:window|hide", {"label": "main"})
    wait_for(lambda: not agent.window_visible("main"), what="window hidden")
    # The browser hands the link to a second launch, which forwards it.
    assert subprocess.run([AGENT, spent], timeout=20).returncode == 0
    text = wait_text(agent, "Couldn't complete sign in", timeout=30)
    assert SPENT_LINK in text
    wait_for(lambda: agent.window_visible("main"), what="window brought forward by the failed callback")
    shot(agent, "ways-out-03-link-expired")

    click(agent, "Back to sign in")
    wait_text(agent, WELCOME)
    # The same expired link opened again is tried again, not ignored.
    assert subprocess.run([AGENT, spent], timeout=20).returncode == 0
    wait_text(agent, SPENT_LINK)
    click(agent, "Back to sign in")

    # Forged links from another process while the good one is still unopened:
    # a code the service refuses leaves the waiting sign-in alone, and a
    # link's own text never reaches the screen.
    agent.open_urls(["kelvo://auth/callback?code=forged"])
    wait_text(agent, SPENT_LINK, timeout=30)
    click(agent, "Back to sign in")
    agent.open_urls([f"kelvo://auth/callback?error=server_error&error_description={quote(ATTACKER)}"])
    text = wait_text(agent, REFUSED_LINK, timeout=30)
    assert "locked" not in text and "555" not in text, text
    shot(agent, "ways-out-03b-forged-link")
    click(agent, "Back to sign in")

    assert subprocess.run([AGENT, good], timeout=20).returncode == 0
    wait_text(agent, REGISTER_HEADING, timeout=30)
    pkce = [r for r in requests_to(devserver, "POST", "/auth/v1/token") if r["query"].get("grant_type") == "pkce"]
    assert [r["status"] for r in pkce] == [404, 200]


def test_couldnt_load_workspace_recovers_by_itself_when_the_api_is_back(agent: Agent, devserver):
    signed_in_dashboard(agent)
    agent.quit()
    devserver.control("POST", "/reset", {})
    # The restart's workspace requests get no answer (the network layer sends a
    # request again on a dropped connection), then the API stays away.
    devserver.control("POST", "/fail", {"method": "GET", "path": "/api/v1/workspaces", "status": 200,
                                        "after_apply": True, "times": 20})

    again = Agent()
    try:
        open_window(again)
        wait_text(again, "Couldn't load workspace", timeout=30)
        devserver.control("POST", "/down", {})
        time.sleep(6)  # at least one probe meets the outage: nothing moves
        text = wait_text(again, "Couldn't load workspace")
        assert "Try again" in text and "Sign out and try again" in text
        assert "Can't reach Norrel" in text or "Check your internet connection" in text
        shot(again, "ways-out-04-couldnt-load-workspace")

        devserver.control("POST", "/reset", {})  # up, and no faults left
        text = wait_dashboard(again, timeout=30)  # no click
        assert "Demo User" in text
        assert again.invoke("keychain_get", {"account": "refresh_token"})["ok"]
    finally:
        again.quit()


def test_a_token_refresh_keeps_the_typed_note(agent: Agent, devserver):
    signed_in_dashboard(agent)
    note_field(agent).send_keys("drafting the release notes")
    loads = len(requests_to(devserver, "GET", "/api/v1/workspaces"))
    refreshes = lambda: [r for r in requests_to(devserver, "POST", "/auth/v1/token")  # noqa: E731
                         if r["query"].get("grant_type") == "refresh_token" and r["status"] == 200]
    before = len(refreshes())

    devserver.control("POST", "/expire-tokens", {})
    wait_for(lambda: len(refreshes()) > before, timeout=45, what="a token refresh after the next poll")
    time.sleep(2)  # a rebuild, if any, would have happened by now
    assert note_field(agent).get_attribute("value") == "drafting the release notes"
    assert len(requests_to(devserver, "GET", "/api/v1/workspaces")) == loads
    shot(agent, "ways-out-05-note-after-refresh")


def test_sign_out_resets_the_tray_text(agent: Agent, devserver):
    signed_in_dashboard(agent)
    wait_for(lambda: tray_label(agent).startswith("Kelvo \u00b7 Demo \u00b7 Out"), what="tray text of the day")
    click(agent, "Sign out")
    wait_text(agent, "Sign out?")
    agent.driver.execute_script(
        "[...document.querySelectorAll('.dialog button')].find(b => b.innerText.trim() === 'Sign out').click()")
    wait_text(agent, WELCOME)
    wait_for(lambda: tray_label(agent) == "Kelvo Time", what="tray label reset")
    assert agent.tray_property("Title") == "Kelvo Time"
