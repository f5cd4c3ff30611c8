"""Without a usable Secret Service, signing in fails visibly and no token is
written anywhere else. The keyring's own text reaches the page through the
bridge; the sign-in screen shows its fallback, "Sign in failed", for a failure
that is not an error object (a rejected native command).
Runs under `scripts/with-session --no-keyring`; skipped where a keyring runs."""
import pytest
from harness.agent import Agent, wait_for
from gi.repository import Gio, GLib
from harness.pages import open_window, page_text, sign_in
from security_support import LoggedAgent, app_dirs, secret_hits


def secret_service_present():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", ("org.freedesktop.secrets",)), None, 0, 2000, None)
    return reply.unpack()[0]


pytestmark = pytest.mark.skipif(secret_service_present(), reason="needs a session without a Secret Service")


def test_sign_in_without_a_keyring_fails_visibly_and_keeps_nothing(devserver, tmp_path):
    log = str(tmp_path / "agent-output.log")
    a: Agent = LoggedAgent(log)
    try:
        wait_for(lambda: a.driver.execute_script("return !!window.__kelvo"), what="bridge in the page")
        open_window(a)
        probe = a.invoke("keychain_set", {"account": "probe", "secret": "x"})
        if "error" not in probe:
            # The bus started a keyring on demand (an activatable service file).
            pytest.skip("a Secret Service was activated on demand")
        assert probe["error"].startswith("Couldn't access platform secure storage: "), probe
        sign_in(a)
        try:
            wait_for(lambda: "Sign in failed" in page_text(a), timeout=30, what="the sign-in failure")
        except AssertionError:
            raise AssertionError(f"no sign-in failure on the screen: {page_text(a)!r}") from None
        assert "Welcome back" in page_text(a)
        assert a.invoke("get_platform") == {"ok": "linux"}
    finally:
        a.quit()
    tokens = [r for r in devserver.control("GET", "/requests")["requests"]
              if r["path"] == "/auth/v1/token" and r["method"] == "POST"]  # not the CORS preflight
    assert tokens and tokens[0]["status"] == 200  # the server did issue a session
    assert secret_hits(app_dirs() + [log], []) == []
