"""The agent starts whatever its files look like. A damaged outbox (other
bytes over it, a folder in its place) is kept beside it under a dated name, a
new one is made and the dashboard says so once, without technical words. A
full disk: at start the window comes forward with the reason (at login a
desktop notification says it); during a session an offline action that cannot
be stored is said to be not saved, and the agent keeps working online."""
import os
import re
import stat
import time

import pytest
from harness.agent import Agent, wait_for
from harness.dashboard_steps import NotificationServer, open_main, press, sign_in_to_dashboard, text_present
from harness.pages import page_text, shot
from storage_faults import data_dir, fill_up, full_disk_launcher, inside

REPLACED = "Kelvo Time couldn't read its queue of offline actions."
KEPT = "the damaged file was kept for your IT team."
DISK_FULL = "Your disk is full, so Kelvo Time can't save actions you make while offline."
NOT_SAVED = "Kelvo Time couldn't store this action on this computer, so it won't sync."
QUEUED = "queued"


def mount_refusal():
    import subprocess
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=300k x /mnt"], capture_output=True, text=True)
    return None if probe.returncode == 0 else f"no private tmpfs here: {probe.stderr.strip()}"


needs_mounts = pytest.mark.skipif(mount_refusal() is not None, reason=str(mount_refusal()))


def damaged_by_other_bytes(path):
    with open(path, "wb") as f:
        f.write(os.urandom(8192))


def damaged_by_a_folder(path):
    os.makedirs(os.path.join(path, "inside"))


@pytest.mark.parametrize("damage", [damaged_by_other_bytes, damaged_by_a_folder], ids=["other-bytes", "a-folder"])
def test_a_damaged_outbox_is_kept_aside_and_the_agent_starts(devserver, damage, tmp_path):
    folder = data_dir()
    os.makedirs(folder, exist_ok=True)
    outbox = os.path.join(folder, "outbox.sqlite")
    damage(outbox)
    last_write = time.mktime((2026, 12, 1, 9, 30, 0, 0, 0, -1))
    os.utime(outbox, (last_write, last_write))
    log = str(tmp_path / "agent.log")
    agent = Agent(log_path=log)
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)
        wait_for(lambda: text_present(agent, REPLACED), timeout=20, what="the note about the queue")
        text = page_text(agent)
        # The damaged file's last write, in the page's own date format.
        assert re.search(r"Actions you made offline before \S.*2026.*9:30", text), text
        assert KEPT in text
        assert not re.search(r"sqlite|database|\.damaged", text, re.I), text
        shot(agent, "damaged-outbox-note")

        kept = [name for name in os.listdir(folder) if name.startswith("outbox.sqlite.damaged-")]
        assert len(kept) == 1, os.listdir(folder)
        assert re.fullmatch(r"outbox\.sqlite\.damaged-\d{8}-\d{6}", kept[0])
        kept_path = os.path.join(folder, kept[0])
        assert os.path.isdir(kept_path) == (damage is damaged_by_a_folder)
        if damage is damaged_by_other_bytes:
            assert stat.S_IMODE(os.stat(kept_path).st_mode) == 0o600
        with open(log, errors="replace") as f:
            assert kept_path in f.read()

        # The new queue works: offline, a punch is queued in it.
        devserver.control("POST", "/down", {})
        press(agent, "Office")
        wait_for(lambda: text_present(agent, "Punch in queued"), timeout=30, what="the punch queued")

        # Dismissed, the note stays away for this run.
        press(agent, "Dismiss: Offline actions")
        wait_for(lambda: not text_present(agent, REPLACED), what="the note dismissed")
    finally:
        agent.quit()


@needs_mounts
def test_a_full_disk_during_a_session_says_not_saved_and_the_agent_works_online(devserver):
    folder = data_dir()
    agent = Agent(launcher=full_disk_launcher(folder))
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)
        written = fill_up(inside(agent.driver_proc.pid, os.path.join(folder, "filler")))
        assert 0 < written < 300 * 1024
        assert not os.path.exists(os.path.join(folder, "filler")), "the tmpfs leaked out of its namespace"

        devserver.control("POST", "/down", {})
        press(agent, "Office")
        wait_for(lambda: text_present(agent, NOT_SAVED), timeout=30, what="the punch said not saved")
        text = page_text(agent)
        assert "Not saved" in text
        assert "Punch in queued" not in text and "queued for sync" not in text, text
        shot(agent, "full-disk-not-saved")

        # Online again, the same button works: nothing else failed with the disk.
        devserver.control("POST", "/up", {})
        press(agent, "Office", timeout=30)
        wait_for(lambda: any(a["kind"] == "attendance_punch" for a in devserver.control("GET", "/applied")["applied"]),
                 timeout=30, what="the punch applied online")
    finally:
        agent.quit()


@needs_mounts
def test_a_full_disk_at_start_brings_the_window_forward_with_the_reason(devserver):
    agent = Agent(launcher=full_disk_launcher(data_dir(), fill_now=True))
    try:
        wait_for(agent.owner, timeout=30, what="agent on the session bus")
        wait_for(lambda: agent.window_visible("main"), timeout=30, what="the window shown by itself")
        wait_for(lambda: text_present(agent, DISK_FULL), timeout=30, what="the reason on screen")
        shot(agent, "full-disk-at-start")
    finally:
        agent.quit()


@needs_mounts
def test_a_full_disk_at_login_is_said_in_a_desktop_notification(devserver):
    notifications = NotificationServer()
    agent = Agent(extra_args=["--background"], launcher=full_disk_launcher(data_dir(), fill_now=True))
    try:
        wait_for(agent.owner, timeout=30, what="agent on the session bus")
        found = wait_for(lambda: [n for n in notifications.received() if "offline actions" in n["summary"]],
                         timeout=30, what="the notification")
        assert found[0]["body"].startswith("Your disk is full, so actions you make while offline can't be saved."), found
        assert not agent.window_visible("main")
    finally:
        agent.quit()
        notifications.stop()
