"""The per-user archive as a user installs it: install.sh run in a fresh HOME,
then a kelvo:// link opened through xdg-open with no desktop environment set,
where xdg-open runs the desktop file's Exec line itself, and each action of
the installed desktop file run as a launcher runs it. install.sh installs
the archive's own files and nothing else. Neither the installed tree (the
.deb's too) nor install.sh starts the agent at login: the agent itself offers
that after registration, per user."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from gi.repository import Gio
from harness.agent import APP_ID, BUILD, Agent, wait_for
from harness.dashboard_steps import set_policy, start_devserver
from harness.pages import applied, to_dashboard
from installed_agent import MARKER, command_line

DESKTOP_VARIABLES = ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                     "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "MATE_DESKTOP_SESSION_ID", "BROWSER")


@pytest.fixture(scope="module")
def archive_tree():
    """The tree `make dist` packs, staged by the same target: the installed files, install.sh and
    install.files (the list of the archive's files) at the root."""
    subprocess.run(["cmake", "--build", BUILD, "--target", "dist-stage"], check=True, capture_output=True)
    return Path(BUILD, "packaging", "stage")


def _unpack(tree, into):
    shutil.copytree(tree, into, symlinks=True, dirs_exist_ok=True)
    return Path(into)


def _user_env(home):
    """A user with this HOME, no XDG folders set and no desktop environment."""
    env = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES}
    env["HOME"] = str(home)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env.pop(name, None)
    return env


def _processes_of(executable):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == executable:
                found.append(int(pid))
        except OSError:
            pass
    return found


def test_installed_archive_opens_a_link_through_xdg_open_without_a_desktop(archive_tree, tmp_path):
    stage = _unpack(archive_tree, tmp_path / "stage")
    installed_files = [str(p.relative_to(stage)) for p in stage.rglob("*") if not p.is_dir()]
    assert [f for f in installed_files if "autostart" in f] == [], "no system-wide autostart entry"
    home = tmp_path / "home"
    home.mkdir()
    env = _user_env(home)
    subprocess.run([stage / "install.sh"], env=env, check=True, capture_output=True)

    install_dir = home / ".local" / "opt" / "kelvo-time"
    executable = str(install_dir / "bin" / "kelvo-time")
    assert (install_dir / MARKER).is_file(), "install.sh marks the folder the updater may replace"
    desktop = home / ".local" / "share" / "applications" / f"{APP_ID}.desktop"
    subprocess.run(["desktop-file-validate", str(desktop)], check=True)
    assert f"Exec={executable} %u" in desktop.read_text().splitlines()
    for size in ("32x32", "128x128", "256x256"):
        assert (home / ".local/share/icons/hicolor" / size / "apps" / f"{APP_ID}.png").is_file()
    handler = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/kelvo"], env=env,
                             capture_output=True, text=True, check=True)
    assert handler.stdout.strip() == f"{APP_ID}.desktop"
    assert not (home / ".config" / "autostart").exists(), "install.sh leaves start at login to the agent"

    link = "kelvo://auth/callback?code=from-xdg-open"
    opener = subprocess.Popen(["xdg-open", link], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        [pid] = wait_for(lambda: _processes_of(executable) or (opener.poll() is not None and ["xdg-open ended"]),
                         timeout=30, what="the installed agent started by xdg-open")
        assert pid != "xdg-open ended", opener.stdout.read().decode(errors="replace")
        assert command_line(pid) == [executable, link]
    finally:
        for pid in _processes_of(executable):
            os.kill(pid, 15)
        try:
            opener.wait(30)
        except subprocess.TimeoutExpired:
            opener.kill()
            opener.wait(5)


def test_unpacked_among_other_programs_files_it_installs_only_its_own(archive_tree, tmp_path):
    """The archive unpacked straight into ~/.local, where other programs keep their files."""
    home = tmp_path / "home"
    local = home / ".local"
    foreign = ["bin/other", "share/x/data", "share/applications/other.desktop", "lib/libother.so", "notes.txt"]
    for name in foreign:
        (local / name).parent.mkdir(parents=True, exist_ok=True)
        (local / name).write_text("another program's file\n")
    _unpack(archive_tree, local)
    subprocess.run([local / "install.sh"], env=_user_env(home), check=True, capture_output=True)

    install_dir = local / "opt" / "kelvo-time"
    installed = sorted(str(p.relative_to(install_dir)) for p in install_dir.rglob("*") if not p.is_dir())
    assert [name for name in foreign if name in installed] == []
    listed = (archive_tree / "install.files").read_text().splitlines()
    assert {"bin/kelvo-time", "install.sh", "install.files", f"share/applications/{APP_ID}.desktop"} <= set(listed)
    assert installed == sorted(listed + [MARKER])
    for name in foreign:
        assert (local / name).read_text() == "another program's file\n", "left where it was"


METAINFO = f"share/metainfo/{APP_ID}.metainfo.xml"


def _without_a_file(tree):
    (tree / METAINFO).unlink()


def _a_file_replaced_by_a_link(tree):
    (tree / METAINFO).unlink()
    (tree / METAINFO).symlink_to("/etc/passwd")


def _listing_a_path_outside(tree):
    with open(tree / "install.files", "a") as f:
        f.write("../../.ssh/id_rsa\n")


@pytest.mark.parametrize("spoil, refusal", [
    (_without_a_file, f"install.sh: {METAINFO} is missing beside it"),
    (_a_file_replaced_by_a_link, f"install.sh: {METAINFO} is missing beside it"),
    (_listing_a_path_outside, 'install.sh: install.files names "../../.ssh/id_rsa", which is no path inside the archive'),
], ids=["file missing", "file replaced by a link", "path outside the archive"])
def test_an_incomplete_archive_installs_nothing(archive_tree, tmp_path, spoil, refusal):
    tree = _unpack(archive_tree, tmp_path / "unpacked")
    spoil(tree)
    home = tmp_path / "home"
    home.mkdir()
    run = subprocess.run([tree / "install.sh"], env=_user_env(home), capture_output=True, text=True)
    assert run.returncode != 0
    assert refusal in run.stderr
    assert list(home.iterdir()) == [], "nothing installed"


def _applied_kinds(backend):
    return [(a["kind"], a["detail"].get("type"), a["detail"].get("mode")) for a in applied(backend)
            if a["kind"] != "device_register"]


def test_each_action_of_the_installed_entry_does_what_it_says(archive_tree, tmp_path):
    """Launcher menus run the installed entry's actions; each must reach the running agent as itself.
    The HOME has a space, so the installed path is quoted on every Exec line."""
    stage = _unpack(archive_tree, tmp_path / "stage")
    home = tmp_path / "home of anna"
    home.mkdir()
    subprocess.run([stage / "install.sh"], env=_user_env(home), check=True, capture_output=True)
    executable = str(home / ".local" / "opt" / "kelvo-time" / "bin" / "kelvo-time")
    entry = str(home / ".local" / "share" / "applications" / f"{APP_ID}.desktop")
    subprocess.run(["desktop-file-validate", entry], check=True)
    info = Gio.DesktopAppInfo.new_from_filename(entry)
    assert info.list_actions() == ["open", "toggle-timer", "punch-in-office", "punch-in-wfh", "punch-out", "quit"]

    backend = start_devserver()
    # An idle stop would come between the steps: the session's X server has had no input for a while.
    set_policy(backend, idleDetection={"enabled": False})
    agent = Agent(binary=executable)
    try:
        to_dashboard(agent)
        agent.invoke("plugin:window|hide", {"label": "main"})
        wait_for(lambda: not agent.window_visible("main"), what="the window hidden")

        info.launch_action("open", None)
        wait_for(lambda: agent.window_visible("main"), what="the window opened by the launcher")
        steps = [
            ("toggle-timer", [("timer_start", None, None)]),
            ("punch-in-office", [("attendance_punch", "in", "office")]),
            ("punch-out", [("attendance_punch", "out", "office")]),
            ("punch-in-wfh", [("attendance_punch", "in", "wfh")]),
            ("toggle-timer", [("timer_stop", None, None)]),
        ]
        for action, backend_got in steps:
            before = _applied_kinds(backend)
            info.launch_action(action, None)
            wait_for(lambda: len(_applied_kinds(backend)) >= len(before) + len(backend_got), timeout=30,
                     what=f"{action} applied")
            assert _applied_kinds(backend)[len(before):] == backend_got, action

        pid = agent.pid()
        info.launch_action("quit", None)
        wait_for(lambda: agent.owner() is None and not _processes_of(executable), timeout=20,
                 what="the agent ended by the launcher's Quit")
        assert pid not in _processes_of(executable)
    finally:
        agent.quit()
        backend.stop()
