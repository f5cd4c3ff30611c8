"""The session's real gnome-keyring in the states a person meets: a login
keyring with a password, locked over D-Bus as after a password change, its
unlock prompt (gcr's prompter on the session's display) answered or dismissed
through the keyboard, and the daemon restarted."""
import os
import shutil
import subprocess

from gi.repository import Gio, GLib
from harness.agent import APP_ID, wait_for

PASSWORD = "kelvo-keyring-pw"
PROMPT_TITLE = "Unlock Login Keyring"
SECRETS = ("org.freedesktop.secrets", "/org/freedesktop/secrets")


def restart_daemon(password=PASSWORD):
    """A new gnome-keyring-daemon in place of the running one, with the login
    keyring unlocked by `password` (created with it when there is none); with
    no password, left locked, as a daemon started again by the bus comes up."""
    unlock = ["--unlock"] if password is not None else []
    done = subprocess.run(["gnome-keyring-daemon", "--replace", *unlock, "--components=secrets"],
                          input=password or "", capture_output=True, text=True, timeout=20)
    assert done.returncode == 0, done.stderr
    wait_for(lambda: _collections(), what="the new keyring daemon on the bus")


def login_keyring_with_password():
    """Starts over with a login keyring whose password is PASSWORD."""
    keyrings = os.path.join(os.path.expanduser(os.environ.get("XDG_DATA_HOME", "~/.local/share")), "keyrings")
    shutil.rmtree(keyrings, ignore_errors=True)
    restart_daemon()


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION)


def _collections():
    try:
        reply = _bus().call_sync(*SECRETS, "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", ("org.freedesktop.Secret.Service", "Collections")),
                                 None, 0, 5000, None)
        return reply.unpack()[0]
    except GLib.Error:
        return None


def lock_keyring():
    """Locks every collection through the Secret Service's own Lock."""
    _bus().call_sync(*SECRETS, "org.freedesktop.Secret.Service", "Lock",
                     GLib.Variant("(ao)", (_collections(),)), None, 0, 5000, None)


def stored_items(account="refresh_token"):
    """(unlocked, locked) item paths of the agent's account; asks for no unlock."""
    reply = _bus().call_sync(*SECRETS, "org.freedesktop.Secret.Service", "SearchItems",
                             GLib.Variant("(a{ss})", ({"service": APP_ID, "account": account},)), None, 0, 5000, None)
    return reply.unpack()


def stored_token():
    """The refresh token in the unlocked keyring, or None."""
    found = subprocess.run(["secret-tool", "lookup", "service", APP_ID, "account", "refresh_token"],
                           capture_output=True, text=True, timeout=20)
    return found.stdout or None


def wait_prompt(timeout=30):
    """The window id of the keyring's unlock prompt once it is on screen."""
    def shown():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", PROMPT_TITLE],
                               capture_output=True, text=True)
        return found.stdout.split()[0] if found.stdout.strip() else None
    return wait_for(shown, timeout=timeout, what="the keyring's unlock prompt")


def prompt_gone(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True).returncode != 0


def _keys(window, *command):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=10)
    subprocess.run(["xdotool", *command], check=True, timeout=20)


def answer_prompt(window, password=PASSWORD):
    """Types the password into the prompt as a person would, and confirms."""
    _keys(window, "type", "--delay", "30", password)
    _keys(window, "key", "Return")
    wait_for(lambda: prompt_gone(window), what="the prompt closed")


def dismiss_prompt(window):
    _keys(window, "key", "Escape")
    wait_for(lambda: prompt_gone(window), what="the prompt dismissed")
