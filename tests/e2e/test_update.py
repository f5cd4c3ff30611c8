"""Self-update end to end: a real installed agent, a real HTTPS release server
with its own CA on 127.0.0.1, archives packed from real builds and signed by
scripts/sign-release.

The newer release is a second test build configured with
-DKELVO_VERSION_OVERRIDE=0.2.0, in KELVO_NEXT_BUILD_DIR (default
BUILD/next); it is configured and built here when it is missing."""
import glob
import json
import os
import shutil
import subprocess

import pytest

from harness import agent as agent_module
from harness.agent import BUILD, Agent, free_port, wait_for
from harness.dashboard_steps import start_devserver
from harness.pages import click, open_window, register_device, sign_in, wait_dashboard, wait_text
from installed_agent import MARKER, InstalledAgent, command_line, install, leftovers, window_visible
from release_server import ROOT, ReleaseServer, SigningKey, make_ca, pack_release, sha256, sign_release

OLD_VERSION, NEW_VERSION = "0.1.0", "0.2.0"
NEXT_BUILD = os.environ.get("KELVO_NEXT_BUILD_DIR", os.path.join(BUILD, "next"))


def _web_env_file(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("KELVO_WEB_ENV_FILE:"):
                return line.split("=", 1)[1].strip()
    return ""


def _newer_build():
    executable = os.path.join(NEXT_BUILD, "src", "kelvo-time")
    if not os.path.exists(os.path.join(NEXT_BUILD, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", NEXT_BUILD, "-G", "Ninja", "-Wno-dev", "-DKELVO_TEST_BUILD=ON",
                        "-DKELVO_AUTOMATION=ON",
                        "-DKELVO_BUILD_TESTS=OFF", f"-DKELVO_VERSION_OVERRIDE={NEW_VERSION}",
                        f"-DKELVO_WEB_ENV_FILE={_web_env_file(BUILD)}"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", NEXT_BUILD, "--target", "kelvo-time", "-j2"], check=True, capture_output=True)
    return executable


class Releases:
    """The release server with the manifests and archives of every case."""

    def __init__(self, folder):
        ca, cert, key = make_ca(os.path.join(folder, "ca"))
        self.ca = ca
        self.server = ReleaseServer(cert, key)
        self.key = SigningKey(os.path.join(folder, "keys"), "release")
        other_key = SigningKey(os.path.join(folder, "keys"), "other")
        self.old_executable = agent_module.AGENT
        self.new_executable = _newer_build()
        self.sets = {}
        packed = os.path.join(folder, "packed")
        os.makedirs(packed)
        new_archive = pack_release(self.new_executable, NEW_VERSION, packed)
        old_archive = pack_release(self.old_executable, OLD_VERSION, packed)
        self._publish("newer", new_archive, self.key)
        self._publish("newer, other key", new_archive, other_key)
        self._publish("same", old_archive, self.key)
        self._publish("older", pack_release(self.old_executable, "0.0.9", packed), self.key)
        # A genuine older release presented as the newest: the manifest is not
        # signed, only the archive's trusted comment names its real version.
        manifest, files = self.sets["same"]
        replayed = json.loads(manifest)
        replayed["version"] = NEW_VERSION
        self.sets["older archive, newer manifest"] = (json.dumps(replayed), files)

    def _publish(self, name, archive, key):
        out = os.path.join(os.path.dirname(archive), name.replace(" ", "-").replace(",", ""))
        manifest = sign_release(archive, key, self.server.base_url, out)
        files = {}
        for path in glob.glob(os.path.join(out, "*.tar.gz*")):
            with open(path, "rb") as f:
                files[os.path.basename(path)] = f.read()
        self.sets[name] = (manifest, files)

    def serve(self, name):
        self.server.reset()
        manifest, files = self.sets[name]
        self.server.files.update(files)
        self.server.files["latest.json"] = manifest.encode()

    def env(self, endpoint=None):
        env = dict(os.environ)
        env["KELVO_TEST_UPDATE_ENDPOINT"] = endpoint or f"{self.server.base_url}/latest.json"
        env["KELVO_TEST_UPDATE_CA_FILE"] = self.ca
        env["KELVO_TEST_UPDATE_PUBKEY"] = self.key.base64
        return env

    def offline_env(self):
        return self.env(f"https://127.0.0.1:{free_port()}/latest.json")


@pytest.fixture(scope="module")
def releases(tmp_path_factory):
    r = Releases(str(tmp_path_factory.mktemp("releases")))
    yield r
    r.server.stop()


@pytest.fixture
def installed(tmp_path):
    """An installation of the running (older) version and a way to start it."""
    install_dir = install(str(tmp_path), agent_module.AGENT)
    started = []

    def start(env, args=()):
        a = InstalledAgent(install_dir, env, str(tmp_path / f"agent-{len(started)}.log"), args=args)
        started.append(a)
        return a

    start.install_dir = install_dir
    start.executable = os.path.join(install_dir, "bin", "kelvo-time")
    yield start
    for a in reversed(started):  # the newest holds the bus name
        a.stop()


def autostart_entry():
    config = os.path.expanduser(os.environ.get("XDG_CONFIG_HOME", "~/.config"))
    return os.path.join(config, "autostart", f"{agent_module.APP_ID}.desktop")


def test_newer_release_installs_and_restarts_into_the_tray(releases, installed):
    releases.serve("newer")
    # Start at login on, its entry naming another copy of the agent: the update points it at the installation.
    os.makedirs(os.path.dirname(autostart_entry()), exist_ok=True)
    with open(autostart_entry(), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Kelvo Time\nExec=/opt/elsewhere/kelvo-time --background\n"
                "TryExec=/opt/elsewhere/kelvo-time\nX-GNOME-Autostart-Delay=3\n")
    agent = installed(releases.env())
    agent.wait_in_tray()
    # After the restart the new version asks for the manifest under its own name.
    wait_for(lambda: f"kelvo-time/{NEW_VERSION}" in " ".join(releases.server.manifest_agents()), timeout=60,
             what="the new version checking for updates")
    agent.wait_in_tray()
    assert releases.server.manifest_agents()[0].startswith(f"kelvo-time/{OLD_VERSION}")
    assert len(releases.server.archive_requests()) == 1
    assert agent.proc.poll() is None and agent.pid() == agent.proc.pid, "restarted in place, no second instance"
    assert os.path.realpath(f"/proc/{agent.proc.pid}/exe") == installed.executable
    assert sha256(installed.executable) == sha256(releases.new_executable)
    wait_for(lambda: not window_visible(), what="main window hidden after the restart")
    wait_for(lambda: not leftovers(installed.install_dir), what="the old tree removed once the new one runs")
    assert agent.warnings() == []
    with open(autostart_entry()) as f:
        assert f.read() == ("[Desktop Entry]\nType=Application\nName=Kelvo Time\n"
                            f"Exec={installed.executable} --background\nTryExec={installed.executable}\n"
                            "X-GNOME-Autostart-Delay=3\n")


@pytest.mark.parametrize("release", ["same", "older"])
def test_no_download_unless_the_release_is_newer(releases, installed, monkeypatch, release):
    releases.serve(release)
    for name in ("KELVO_TEST_UPDATE_ENDPOINT", "KELVO_TEST_UPDATE_CA_FILE", "KELVO_TEST_UPDATE_PUBKEY"):
        monkeypatch.setenv(name, releases.env()[name])
    monkeypatch.setattr(agent_module, "AGENT", installed.executable)
    driven = Agent()
    try:
        wait_for(lambda: releases.server.manifest_agents(), what="the page's update check")
        # The same check as the page's, answered from the same manifest: no update offered.
        assert driven.invoke("plugin:updater|check") == {"ok": None}
        assert driven.invoke("plugin:app|version") == {"ok": OLD_VERSION}
    finally:
        driven.quit()
    assert len(releases.server.manifest_agents()) == 2
    assert releases.server.archive_requests() == []
    assert sha256(installed.executable) == sha256(releases.old_executable)


@pytest.mark.parametrize("release, reason", [
    ("newer, other key", "signature made with another key"),
    ("older archive, newer manifest", "does not match the manifest"),
])
def test_refused_release_leaves_the_running_version_working(releases, installed, release, reason):
    releases.serve(release)
    agent = installed(releases.env())
    wait_for(agent.warnings, timeout=30, what="the check's warning")
    [warning] = agent.warnings()
    assert reason in warning
    assert len(releases.server.archive_requests()) == 1
    assert sha256(installed.executable) == sha256(releases.old_executable)
    assert leftovers(installed.install_dir) == []
    # Still the same process, still serving its tray and window.
    agent.wait_in_tray()
    assert agent.proc.poll() is None and agent.pid() == agent.proc.pid
    agent.click_menu("Open Kelvo Time")
    wait_for(window_visible, what="main window shown from the tray")
    assert len(agent.warnings()) == 1


def test_restart_after_an_update_does_not_replay_the_launch_link(releases, installed):
    releases.serve("newer")
    link = "kelvo://auth/callback?code=already-used"
    # Launched with the link; the update may already have restarted the agent
    # (same process, new command line, empty while exec runs) before the first
    # command line could be read here, so only the one after the restart is read.
    agent = installed(releases.env(), args=[link])
    wait_for(lambda: f"kelvo-time/{NEW_VERSION}" in " ".join(releases.server.manifest_agents()), timeout=60,
             what="the new version checking for updates")
    assert sha256(installed.executable) == sha256(releases.new_executable)
    assert command_line(agent.proc.pid) == [installed.executable]


def test_a_second_launch_leaves_the_running_update_alone(releases, installed):
    releases.serve("newer")
    releases.server.httpd.hold_archive.set()
    agent = installed(releases.env())
    # The archive streams into a file of the staging folder, not into memory.
    [partial] = wait_for(lambda: glob.glob(installed.install_dir + ".staging-*/.release-download"), timeout=30,
                         what="the download in the staging folder")
    wait_for(releases.server.httpd.archive_half_sent.is_set, timeout=30, what="half the archive sent")
    # Not the fixture's: it ends by itself, while the first keeps the bus name.
    second = InstalledAgent(installed.install_dir, releases.env(), agent.log_path + ".second")
    assert second.proc.wait(30) == 0, "the second launch hands over to the running agent and ends"
    assert os.path.exists(partial), "the second launch removed the running update's staging folder"
    releases.server.httpd.release_archive.set()
    wait_for(lambda: f"kelvo-time/{NEW_VERSION}" in " ".join(releases.server.manifest_agents()), timeout=60,
             what="the new version checking for updates")
    assert sha256(installed.executable) == sha256(releases.new_executable)
    assert agent.warnings() == []


@pytest.mark.parametrize("marked", [False, True], ids=["unmarked", "marked"])
def test_an_agent_run_from_local_bin_never_replaces_local(releases, tmp_path, marked):
    """~/.local/bin/kelvo-time (the archive unpacked into ~/.local): the whole
    ~/.local is not the agent's to swap out, marker or not."""
    home = tmp_path / "home"
    local = home / ".local"
    executable = local / "bin" / "kelvo-time"
    os.makedirs(executable.parent)
    shutil.copy2(agent_module.AGENT, executable)
    kept = {local / "share" / "keyrings" / "login.keyring": "keys",
            local / "share" / "other-app" / "notes.txt": "notes",
            home / ".local.previous" / "someone-elses.txt": "theirs"}
    for path, text in kept.items():
        os.makedirs(path.parent, exist_ok=True)
        path.write_text(text)
    if marked:
        (local / MARKER).write_text("made by install.sh\n")
    env = releases.env()
    env["HOME"] = str(home)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env.pop(name, None)
    releases.serve("newer")
    agent = InstalledAgent(str(local), env, str(tmp_path / "agent.log"), executable=str(executable))
    try:
        wait_for(agent.warnings, timeout=60, what="the check's warning")
        [warning] = agent.warnings()
        assert "update Kelvo Time through the package manager or reinstall it" in warning, warning
        agent.wait_in_tray()
    finally:
        agent.stop()
    assert releases.server.archive_requests() == []
    assert sha256(str(executable)) == sha256(releases.old_executable)
    for path, text in kept.items():
        assert path.read_text() == text
    assert glob.glob(str(local) + ".staging-*") == []


def _kill_when(agent, releases, install_dir, moment):
    """SIGKILLs the agent at one moment of its installation."""
    if moment == "download":
        wait_for(releases.server.httpd.archive_half_sent.is_set, timeout=30, what="half the archive sent")
    elif moment == "unpacking":
        wait_for(lambda: glob.glob(install_dir + ".staging-*"), timeout=30, interval=0.001,
                 what="the staging tree")
    elif moment == "swapped":
        wait_for(lambda: os.path.exists(install_dir + ".previous"), timeout=30, interval=0.001,
                 what="the swapped-out old tree")
    agent.kill()
    releases.server.httpd.release_archive.set()


@pytest.mark.parametrize("moment, survivor", [
    ("download", "old"),
    ("unpacking", "either"),  # the swap may complete before the kill lands
    ("swapped", "new"),
])
def test_killed_installation_leaves_a_launchable_version(releases, installed, moment, survivor):
    releases.serve("newer")
    if moment == "download":
        releases.server.httpd.hold_archive.set()
    agent = installed(releases.env())
    _kill_when(agent, releases, installed.install_dir, moment)

    relaunched = installed(releases.offline_env())
    relaunched.wait_in_tray()
    digest = sha256(installed.executable)
    versions = {sha256(releases.old_executable): "old", sha256(releases.new_executable): "new"}
    assert digest in versions, "the installation holds neither version"
    if survivor != "either":
        assert versions[digest] == survivor
    wait_for(lambda: not leftovers(installed.install_dir), what="staging and old trees cleaned up")
    assert os.path.realpath(f"/proc/{relaunched.proc.pid}/exe") == installed.executable


@pytest.mark.parametrize("failure", ["no server", "redirect to no host"])
def test_a_failed_check_warns_once_and_the_agent_works(releases, installed, failure):
    if failure == "no server":
        env = releases.offline_env()
    else:
        releases.serve("newer")
        releases.server.redirects["latest.json"] = "https:///x"
        env = releases.env()
    agent = installed(env)
    wait_for(lambda: agent.warnings() or agent.proc.poll() is not None, timeout=30, what="the check's warning")
    assert agent.proc.poll() is None, f"the agent ended (status {agent.proc.returncode}) at its update check"
    agent.wait_in_tray()
    agent.click_menu("Open Kelvo Time")
    wait_for(window_visible, what="main window shown from the tray")
    agent.click_menu("Open Kelvo Time")  # showing the window again does not run the check again
    assert agent.proc.poll() is None
    assert len(agent.warnings()) == 1
    reason = agent.warnings()[0].split("[updater] check skipped:", 1)[1].strip()
    assert reason, "the failure follows the prefix"
    if failure == "redirect to no host":
        assert reason.endswith('redirect to "https:///x" refused: no host'), reason
        assert releases.server.archive_requests() == []


def _settings_outcome(agent):
    return agent.driver.execute_script("const s = document.querySelector('.settings__outcome'); return s ? s.textContent : null;")


def test_check_from_settings_says_its_outcome_and_installs_for_the_next_start(releases, installed, monkeypatch):
    """"Check for updates" on the Settings screen: the start's check and install, the outcome in words,
    and a newer version left for the next start instead of a restart under the person's hands."""
    releases.serve("same")
    for name in ("KELVO_TEST_UPDATE_ENDPOINT", "KELVO_TEST_UPDATE_CA_FILE", "KELVO_TEST_UPDATE_PUBKEY"):
        monkeypatch.setenv(name, releases.env()[name])
    backend = start_devserver()
    driven = Agent(binary=installed.executable)
    try:
        wait_for(lambda: releases.server.manifest_agents(), what="the start's update check")
        open_window(driven)
        sign_in(driven)
        register_device(driven)
        wait_dashboard(driven)
        click(driven, "Settings")
        wait_text(driven, f"Kelvo Time {OLD_VERSION}")

        def check():
            asked = len(releases.server.manifest_agents())
            click(driven, "Check for updates")
            wait_for(lambda: len(releases.server.manifest_agents()) > asked, what="the manifest asked for")
            return wait_for(lambda: (text := _settings_outcome(driven)) not in (None, "", "Checking…") and text,
                            timeout=60, what="the check's outcome")

        assert check() == "Kelvo Time is up to date."
        releases.serve("newer, other key")
        assert check() == "The update couldn't be verified, so it wasn't installed."
        releases.serve("newer")
        releases.server.redirects["latest.json"] = f"https://127.0.0.1:{free_port()}/latest.json"
        assert check() == "Couldn't reach the update server. Check your connection and try again."
        releases.serve("newer")
        assert check() == f"Kelvo Time {NEW_VERSION} is ready. It installs the next time Kelvo Time starts."
        driven.screenshot("settings-update-ready")
        assert sha256(installed.executable) == sha256(releases.new_executable)
        # Still the old version running: no restart.
        assert driven.invoke("plugin:app|version") == {"ok": OLD_VERSION}
        assert len([ua for ua in releases.server.manifest_agents() if NEW_VERSION in ua]) == 0
    finally:
        driven.quit()
        backend.stop()
