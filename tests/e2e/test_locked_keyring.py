"""A locked login keyring never signs the person out. Reading the refresh
token asks the Secret Service to unlock (gnome-keyring's own prompt): answered
with the password, the session comes back as if nothing happened; dismissed,
the agent says why (on screen and, with the window out of sight, in a desktop
notification), a new sign-in holds for this run and the stored token is never
deleted. A keyring daemon restarted during a session (its login keyring
locked again) signs nobody out either: the next token write asks to unlock
and lands in the new daemon."""
import pytest
from harness.agent import Agent, wait_for
from harness.dashboard_steps import EMAIL, PASSWORD, NotificationServer, open_main, press, sign_in_to_dashboard, text_present
from harness.pages import page_text, shot
from keyring_session import (answer_prompt, dismiss_prompt, lock_keyring, login_keyring_with_password,
                             restart_daemon, stored_items, stored_token, wait_prompt)
from selenium.webdriver.common.by import By

LOCKED = "Your keyring is locked, so Kelvo Time can't remember your sign-in."


@pytest.fixture(autouse=True)
def keyring_with_password():
    login_keyring_with_password()
    yield
    restart_daemon()  # unlocked again for the next case


def signed_in_then_locked():
    """An agent run that signed in and left its token in the keyring, which is then locked."""
    first = Agent()
    try:
        open_main(first)
        sign_in_to_dashboard(first)
        wait_for(stored_token, what="the refresh token in the keyring")
    finally:
        first.quit()
    lock_keyring()
    unlocked, locked = stored_items()
    assert unlocked == [] and len(locked) == 1


def on_dashboard(agent):
    return text_present(agent, "Attendance") and text_present(agent, "Sign out")


def test_unlocked_through_its_prompt_the_session_comes_back(devserver):
    signed_in_then_locked()
    agent = Agent()
    try:
        prompt = wait_prompt()
        agent.screenshot("keyring-unlock-prompt")
        answer_prompt(prompt)
        open_main(agent)
        wait_for(lambda: on_dashboard(agent), timeout=30, what="the dashboard without a sign-in")
        assert LOCKED not in page_text(agent)
        assert stored_items()[1] == []  # unlocked now
    finally:
        agent.screenshot("keyring-unlocked-end")
        agent.quit()


def test_dismissed_it_says_so_keeps_a_new_sign_in_and_deletes_nothing(devserver):
    signed_in_then_locked()
    notifications = NotificationServer()
    agent = Agent()
    try:
        dismiss_prompt(wait_prompt())
        # The window is in the tray: the desktop hears it.
        found = wait_for(lambda: [n for n in notifications.received() if n["body"] == LOCKED], timeout=20,
                         what="the notification about the keyring")
        assert len(found) == 1
        open_main(agent)
        wait_for(lambda: text_present(agent, LOCKED) and text_present(agent, "Welcome back"), timeout=20,
                 what="the note on the sign-in screen")
        shot(agent, "keyring-locked-sign-in")

        agent.driver.find_element(By.CSS_SELECTOR, "input[name=email]").send_keys(EMAIL)
        agent.driver.find_element(By.CSS_SELECTOR, "input[name=password]").send_keys(PASSWORD)
        press(agent, "Sign in")
        dismiss_prompt(wait_prompt())  # storing the new token asks again
        wait_for(lambda: on_dashboard(agent), timeout=30, what="the dashboard for this run")
        assert text_present(agent, LOCKED)
        assert "Sign in failed" not in page_text(agent)
        shot(agent, "keyring-locked-dashboard")
        unlocked, locked = stored_items()
        assert unlocked == [] and len(locked) == 1, "the token the agent could not read must stay"
    finally:
        agent.screenshot("keyring-dismissed-end")
        agent.quit()
        notifications.stop()


def test_a_restarted_keyring_daemon_signs_nobody_out_and_gets_the_next_token(devserver):
    agent = Agent()
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)
        first = wait_for(stored_token, what="the refresh token in the keyring")
        restart_daemon(password=None)
        devserver.control("POST", "/expire-tokens", {})
        answer_prompt(wait_prompt(timeout=60))  # the next token's write asks
        wait_for(lambda: (stored_token() or first) != first, timeout=30, what="the next token in the new daemon")
        assert on_dashboard(agent) and "Welcome back" not in page_text(agent)
    finally:
        agent.screenshot("keyring-restarted-end")
        agent.quit()
