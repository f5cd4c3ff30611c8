"""The README's first run on a machine without a display: `make run` (the
script it runs after building) starts the agent under Xvfb with its window on
screen, the printed screenshot command shows it, and `make show` reaches that
same agent instead of starting a second one. The folders both programs made
are the user's alone."""
import os
import re
import signal
import stat
import subprocess
import time

from harness.agent import APP_ID, BUILD, wait_for

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "../.."))
RUN_SECONDS = 30


def free_display():
    for n in range(150, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise AssertionError("no free X display number")


def x(env, *cmd):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=20).stdout


def window_geometry(env):
    """(x, y, width, height, map state) of the agent's window, or None."""
    ids = x(env, "xdotool", "search", "--name", "^Kelvo Time$").split()
    for xid in ids:
        info = x(env, "xwininfo", "-id", xid)
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", info, re.M))
        if fields.get("Map State") == "IsViewable":
            return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]), xid)
    return None


def wm_state(env, xid):
    return x(env, "xprop", "-id", xid, "WM_STATE")


def test_make_run_without_display_shows_the_window_and_make_show_reaches_it(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    home = tmp_path / "home"
    home.mkdir()
    env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"), XDG_STATE_HOME=str(home / ".local/state"),
               XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
               KELVO_RUN_DISPLAY=free_display())
    log = open(tmp_path / "run.log", "w+")
    run = subprocess.Popen([os.path.join(ROOT, "scripts/run-agent"), BUILD], env=env, cwd=ROOT,
                           stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        started = time.monotonic()
        shot_cmd = wait_for(lambda: re.search(r"Take a screenshot with:\s+(.*)$", open(log.name).read(), re.M),
                            what="the screenshot hint").group(1)
        display = re.match(r"DISPLAY=(\S+) ", shot_cmd).group(1)
        xenv = dict(env, DISPLAY=display)
        geometry = wait_for(lambda: window_geometry(xenv), timeout=60, what="the agent's window on screen")
        left, top, width, height, xid = geometry
        assert (width, height) == (380, 520)
        # The web engine's storage and cache, and the backend's database with its signing secret.
        state = home / ".local/state/kelvo-time-dev"
        wanted = {home / ".local/share" / APP_ID: 0o700, home / ".cache" / APP_ID: 0o700,
                  state: 0o700, state / "devserver.sqlite": 0o600}
        modes = {str(path): oct(stat.S_IMODE(path.stat().st_mode)) for path in wanted}
        assert modes == {str(path): oct(mode) for path, mode in wanted.items()}

        time.sleep(max(0.0, RUN_SECONDS - (time.monotonic() - started)))
        assert run.poll() is None, open(log.name).read()
        assert window_geometry(xenv), "still on screen after the first half minute"

        # The printed command, writing where this test can read it.
        shot = tmp_path / "kelvo.png"
        subprocess.run(shot_cmd.replace("/tmp/kelvo.png", str(shot)), shell=True, env=env, check=True, timeout=30)
        os.makedirs(os.path.join(ROOT, "artifacts"), exist_ok=True)
        subprocess.run(["cp", str(shot), os.path.join(ROOT, "artifacts/first-run.png")], check=True)
        region = f"{width}x{height}+{left}+{top}"
        # A black screenshot, or a window that never painted, is one flat colour there.
        spread = float(subprocess.run(["convert", str(shot), "-crop", region, "-colorspace", "Gray",
                                       "-format", "%[fx:standard_deviation]", "info:"],
                                      capture_output=True, text=True).stdout)
        assert spread > 0.05, f"the window's area in the screenshot is flat (deviation {spread:.3f})"

        # The README's way to bring the window forward, from another shell of the same machine.
        x(xenv, "xdotool", "windowminimize", xid)
        wait_for(lambda: "Iconic" in wm_state(xenv, xid), what="window minimised")
        show = subprocess.run(["make", "-s", "show", f"BUILD={BUILD}"], env=env, cwd=ROOT,
                              capture_output=True, text=True, timeout=30)
        assert show.returncode == 0, show.stdout + show.stderr
        wait_for(lambda: "Normal" in wm_state(xenv, xid), what="window brought forward by make show")
        agents = subprocess.run(["pgrep", "-s", str(run.pid), "-x", "kelvo-time"], capture_output=True, text=True)
        assert len(agents.stdout.split()) == 1, "make show reached the running agent, no second one"
    finally:
        try:
            os.killpg(run.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        run.wait(20)
        log.close()
