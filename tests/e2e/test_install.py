"""The per-user archive as a user installs it: install.sh run in a fresh HOME,
then a kelvo:// link opened through xdg-open with no desktop environment set,
where xdg-open runs the desktop file's Exec line itself. Neither the installed
tree (the .deb's too) nor install.sh starts the agent at login: the agent
itself offers that after registration, per user."""
import os
import shutil
import subprocess

from agent import APP_ID, BUILD, wait_for
from installed_agent import MARKER, command_line

DESKTOP_VARIABLES = ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                     "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "MATE_DESKTOP_SESSION_ID", "BROWSER")


def _unpacked_archive(folder):
    """The tree `make dist` packs: the installed files and install.sh at the root."""
    stage = os.path.join(folder, "stage")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", stage], check=True, capture_output=True)
    shutil.copy2(os.path.join(BUILD, "packaging", "install.sh"), stage)
    return stage


def _processes_of(executable):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == executable:
                found.append(int(pid))
        except OSError:
            pass
    return found


def test_installed_archive_opens_a_link_through_xdg_open_without_a_desktop(tmp_path):
    stage = _unpacked_archive(str(tmp_path))
    installed_files = [os.path.relpath(os.path.join(d, f), stage) for d, _, files in os.walk(stage) for f in files]
    assert [f for f in installed_files if "autostart" in f] == [], "no system-wide autostart entry"
    home = tmp_path / "home"
    home.mkdir()
    env = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES}
    env["HOME"] = str(home)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env.pop(name, None)
    subprocess.run([os.path.join(stage, "install.sh")], env=env, check=True, capture_output=True)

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
