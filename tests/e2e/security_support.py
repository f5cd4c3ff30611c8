"""Helpers of the security cases: an agent whose output is kept, token
collection and a scan of every place the agent writes outside the keyring."""
import os
import re
import secrets
import subprocess

from harness.agent import APP_ID, Agent

# Access tokens are HS256 JWTs: a base64url '{"' header, a dot, a base64url '{"' payload.
JWT = re.compile(rb"eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}")
JWT_UTF16 = re.compile(re.escape("eyJ".encode("utf-16-le")) + rb"(?:[A-Za-z0-9_.-]\x00){20,}")


class LoggedAgent(Agent):
    """An Agent whose output is kept in a file, so it can be scanned for secrets."""

    def __init__(self, log_path, extra_args=()):
        super().__init__(extra_args, log_path=log_path)


def random_key():
    return secrets.token_hex(32)


def app_dirs():
    """The agent's data directory (outbox, webview storage) and cache directory."""
    out = []
    for var, default in (("XDG_DATA_HOME", "~/.local/share"), ("XDG_CACHE_HOME", "~/.cache")):
        out.append(os.path.join(os.path.expanduser(os.environ.get(var, default)), APP_ID))
    return out


def keyring_secret(account):
    reply = subprocess.run(["secret-tool", "lookup", "service", APP_ID, "account", account],
                           capture_output=True, text=True)
    return reply.stdout or None


def files_under(paths):
    for root in paths:
        if os.path.isfile(root):
            yield root
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    yield path


def secret_hits(paths, secrets_seen):
    """(file, what) for every known secret, in UTF-8 or UTF-16 (web storage
    keeps strings as UTF-16), and every JWT-shaped text found in the files."""
    hits = []
    needles = [(s, s.encode()) for s in secrets_seen] + [(s, s.encode("utf-16-le")) for s in secrets_seen]
    for path in files_under(paths):
        with open(path, "rb") as f:
            data = f.read()
        hits += [(path, f"secret {label[:6]}…") for label, needle in needles if needle in data]
        if JWT.search(data) or JWT_UTF16.search(data):
            hits.append((path, "JWT"))
    return hits
