"""The agent on a company network, against real parts: an authenticating
tinyproxy that alone can resolve the API's name, a TLS front (stunnel4) with
a certificate from a company CA placed into the agent's trust store (a
bind-mounted CA bundle), the desktop's PAC setting, and the connection check
naming each cause. The agent runs in a private mount namespace whose
/etc/hosts never names the API host, so a request that bypassed the proxy
could not reach it. Its build talks to https://api.norrel.test:PORT
(company_network.company_build, made on first use)."""
import os
import subprocess
import threading

import pytest

import company_network as net
from harness.agent import Agent, Devserver, wait_for
from harness.dashboard_steps import has_button, open_main, press, sign_in_to_dashboard, start_timer, text_present
from release_server import ReleaseServer, SigningKey, pack_release, sign_release

DIALOG = "Your network's proxy needs you to sign in"
CERTIFICATE_TEXT = "Norrel's certificate isn't trusted on this computer. Ask your IT team."
PROXY = f"http://{net.PROXY_HOST}:{net.PROXY_PORT}"
PROXY_ACCOUNT = f"proxy:{net.PROXY_HOST}:{net.PROXY_PORT}"
NOWHERE = "proxy-sign-in.invalid:443"  # where the engine's sign-in load goes


class Network:
    def __init__(self, folder):
        self.folder = folder
        self.binary = net.company_build()
        self.corp = net.make_authority(folder, "corp", "Kelvo Company Test CA")
        self.untrusted = net.make_authority(folder, "untrusted", "Untrusted Inspection CA")
        self.bundle = net.bundle_with(folder, self.corp[0])
        self.proxy_hosts = net.HostsFile(os.path.join(folder, "proxy-hosts"),
                                         {net.API_HOST: "127.0.0.1", net.RELEASE_HOST: "127.0.0.1"}).path
        self.backend = Devserver(port=net.BACKEND_PORT, extra_args=["--answer-host", f"{net.API_HOST}:{net.TLS_PORT}"])
        self.parts = [self.backend]
        self.parts.append(net.Stunnel(folder, [("127.0.0.1", *self.corp[1:]), ("127.0.0.5", *self.untrusted[1:])]))
        self.proxy = net.Tinyproxy(os.path.join(folder, "proxy"), self.proxy_hosts)
        # Tunnels to 443 only, as many company proxies: the API's port is refused.
        self.parts.append(net.Tinyproxy(os.path.join(folder, "strict-proxy"), self.proxy_hosts, listen="127.0.0.7",
                                        password=None, connect_ports=[443]))

    def launcher(self, hosts):
        return net.in_namespace([(hosts.path, "/etc/hosts"), (self.bundle, net.SYSTEM_BUNDLE)])

    def stop(self):
        self.proxy.stop()
        for part in reversed(self.parts):
            part.stop()


@pytest.fixture(scope="module")
def network(tmp_path_factory):
    refused = net.namespace_refusal()
    if refused:
        pytest.skip(f"this kernel gives no private mount namespace ({refused}); the company-network cases need one")
    n = Network(str(tmp_path_factory.mktemp("company-network")))
    yield n
    n.stop()


@pytest.fixture(autouse=True)
def no_proxy_from_outside(monkeypatch):
    """Only the proxy settings a case gives: an empty lower-case variable
    would even hide an upper-case one."""
    for name in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "XDG_CURRENT_DESKTOP"):
        monkeypatch.delenv(name, raising=False)
        monkeypatch.delenv(name.upper(), raising=False)


def answer_the_dialog(password=net.PROXY_PASSWORD, remember=True, proxy=None):
    """With `proxy`: also waits until the web engine has learnt the sign-in
    from its hidden load, which follows the answer (its first CONNECT meets
    the 407, the second carries the sign-in); a page request sent before then
    meets the proxy's 407."""
    xid = wait_for(lambda: net.dialog_windows(DIALOG), timeout=30, what="the proxy dialog")[0]
    before = len(proxy.requests()) if proxy else 0
    net.answer_dialog(xid, net.PROXY_USER, password, remember)
    wait_for(lambda: not net.dialog_windows(DIALOG), what="the proxy dialog closed")
    if proxy:
        wait_for(lambda: sum(r.startswith(f"CONNECT {NOWHERE}") for r in proxy.requests()[before:]) >= 2,
                 timeout=30, what="the engine's sign-in load at the proxy")


class ThreadResult:
    """Runs `call` on a thread: a bridge call that waits on a dialog."""

    def __init__(self, call):
        self._result = {}
        self._thread = threading.Thread(target=lambda: self._result.update(value=call()), daemon=True)
        self._thread.start()

    def get(self, timeout=60):
        self._thread.join(timeout)
        assert "value" in self._result, "the call did not return"
        return self._result["value"]


def remembered():
    found = subprocess.run(["secret-tool", "lookup", "service", "com.norrel.kelvo-time", "account", PROXY_ACCOUNT],
                           capture_output=True, text=True)
    return found.stdout if found.returncode == 0 else None


def applied(backend, kind):
    return [a for a in backend.control("GET", "/applied")["applied"] if a["kind"] == kind]


def check(agent):
    reply = agent.invoke("check_connection")
    assert "ok" in reply, reply
    assert net.PROXY_PASSWORD not in reply["ok"]["detail"]
    return reply["ok"]


def release_check_env(folder):
    """A release server whose manifest names this very version: the update
    check fetches and verifies it and finds nothing newer. It is reached by a
    name only the proxy resolves (loopback addresses are exempt from GNOME's
    proxy settings)."""
    ca, cert, key = net.make_authority(folder, "release-ca", "Kelvo Release Test CA", net.RELEASE_HOST)
    server = ReleaseServer(cert, key)
    base_url = f"https://{net.RELEASE_HOST}:{server.port}"
    signing = SigningKey(os.path.join(folder, "keys"), "release")
    stub = os.path.join(folder, "stub-executable")
    with open(stub, "w") as f:
        f.write("#!/bin/sh\n")
    archive = pack_release(stub, "0.1.0", os.path.join(folder, "packed"))
    server.files["latest.json"] = sign_release(archive, signing, base_url, os.path.join(folder, "release")).encode()
    env = {"KELVO_TEST_UPDATE_ENDPOINT": f"{base_url}/latest.json", "KELVO_TEST_UPDATE_CA_FILE": ca,
           "KELVO_TEST_UPDATE_PUBKEY": signing.base64}
    return server, env


def set_gnome_proxy(pac_url):
    """GNOME's proxy settings: automatic, from this PAC file."""
    for key, value in (("autoconfig-url", pac_url), ("mode", "auto")):
        subprocess.run(["gsettings", "set", "org.gnome.system.proxy", key, value], check=True)


def reset_gnome_proxy():
    for key in ("mode", "autoconfig-url"):
        subprocess.run(["gsettings", "reset", "org.gnome.system.proxy", key], check=True)


def test_everything_goes_through_the_signed_in_proxy_from_the_environment_and_from_a_pac_file(network, tmp_path):
    hosts = net.HostsFile(str(tmp_path / "agent-hosts"))
    assert not net.resolves_in([(hosts.path, "/etc/hosts")], net.API_HOST), "the agent could bypass the proxy"
    releases, update_env = release_check_env(str(tmp_path))
    agent = Agent(env={**update_env, "HTTPS_PROXY": PROXY}, binary=network.binary,
                  launcher=network.launcher(hosts))
    try:
        # Each cause on the way to the proxy, through the same settings the requests use.
        for names, step in (({}, "name"), ({net.PROXY_HOST: "127.0.0.6"}, "proxy_unreachable"),
                            ({net.PROXY_HOST: "127.0.0.7"}, "proxy_refused"),
                            ({net.PROXY_HOST: "127.0.0.1"}, "proxy_auth")):
            hosts.set(names)
            found = check(agent)
            assert (found["step"], found["host"], found["proxy"]) == (step, net.API_HOST, PROXY), found

        # The page's own requests cannot ask: the check's finding brings the dialog up.
        answer_the_dialog(proxy=network.proxy)
        open_main(agent)
        sign_in_to_dashboard(agent)
        press(agent, "Office")
        start_timer(agent)
        wait_for(lambda: applied(network.backend, "attendance_punch"), timeout=30, what="the punch applied")
        wait_for(lambda: applied(network.backend, "timer_start"), timeout=30, what="the timer start applied")
        assert agent.invoke("plugin:updater|check") == {"ok": None}
        assert "/latest.json" in [path for path, _ in releases.requests()]
        assert check(agent)["step"] == "ok"
        assert not net.dialog_windows(DIALOG), "no second question: the web view and the updater share the answer"
        assert f'"user":"{net.PROXY_USER}"' in (remembered() or ""), "remembered in the keyring"

        tunnels = network.proxy.requests()
        assert f"CONNECT {net.API_HOST}:{net.TLS_PORT} HTTP/1.1" in tunnels
        assert f"CONNECT {net.RELEASE_HOST}:{releases.port} HTTP/1.1" in tunnels, "the update check went through the proxy"
    finally:
        agent.screenshot("company-network-proxy")
        agent.quit()

    # Restarted under GNOME with a PAC file instead of the environment: the
    # remembered sign-in is offered without a question.
    pac = net.PacServer(f'function FindProxyForURL(url, host) {{ return host == "localhost" ? "DIRECT" : '
                        f'"PROXY {net.PROXY_HOST}:{net.PROXY_PORT}"; }}')
    set_gnome_proxy(pac.url)
    before = len(network.proxy.requests())
    agent = Agent(env={**update_env, "XDG_CURRENT_DESKTOP": "GNOME"}, binary=network.binary,
                  launcher=network.launcher(hosts))
    try:
        open_main(agent)
        wait_for(lambda: has_button(agent, "Stop timer"), timeout=45, what="the running timer after the restart")
        assert not net.dialog_windows(DIALOG)
        assert len(network.proxy.requests()) > before
        found = check(agent)
        assert (found["step"], found["proxy"]) == ("ok", PROXY), found

        # IT puts a proxy with a new password in its place: the remembered
        # sign-in is refused (407, as squid answers), dropped, and the person
        # asked at the next request that may ask, here the update check.
        network.proxy.stop()  # its open tunnels end with it
        squid = net.Squid(network.proxy_hosts, "127.0.0.1", "changed-by-it")
        network.parts.append(squid)
        found = check(agent)
        assert found["step"] == "proxy_auth", found
        assert remembered() is None, "the refused sign-in is no longer remembered"
        served = len(releases.requests())
        update = ThreadResult(lambda: agent.invoke("plugin:updater|check"))
        answer_the_dialog("changed-by-it", remember=False)
        assert update.get() == {"ok": None}
        assert len(releases.requests()) > served
        assert f"CONNECT {net.RELEASE_HOST}:{releases.port}" in squid.requests()
        assert check(agent)["step"] == "ok", "the new sign-in holds for the rest of the run"
        assert remembered() is None, "not remembered when not asked to"
    finally:
        agent.quit()
        reset_gnome_proxy()
        pac.stop()
        releases.stop()


def test_the_connection_check_names_each_cause_on_the_waiting_screen(network, tmp_path):
    hosts = net.HostsFile(str(tmp_path / "agent-hosts"), {net.API_HOST: "127.0.0.1"})
    silent = net.SilentServer("127.0.0.4", net.TLS_PORT)
    agent = Agent(binary=network.binary, launcher=network.launcher(hosts))
    try:
        open_main(agent)
        sign_in_to_dashboard(agent)  # the company CA in the bundle is trusted
        assert check(agent)["step"] == "ok"
        network.backend.control("POST", "/fail", {"path": "/api/v1", "status": 502, "times": 1})
        found = check(agent)
        assert (found["step"], found["status"], found["proxy"]) == ("http", 502, ""), found
    finally:
        agent.quit()

    hosts.set({})
    agent = Agent(binary=network.binary, launcher=network.launcher(hosts))
    try:
        open_main(agent)
        wait_for(lambda: text_present(agent, "Can't reach Norrel"), timeout=45, what="the waiting screen")
        press(agent, "Details")
        causes = [({}, "The server's name wasn't found on this network."),
                  ({net.API_HOST: "127.0.0.3"}, "Norrel refused the connection."),
                  ({net.API_HOST: "127.0.0.4"}, "Norrel didn't answer in time."),
                  ({net.API_HOST: "127.0.0.5"}, "Issued by Untrusted Inspection CA")]
        for i, (names, words) in enumerate(causes):
            hosts.set(names)
            if i:
                press(agent, "Check again")
            wait_for(lambda: text_present(agent, words), timeout=30, what=words)
        assert text_present(agent, CERTIFICATE_TEXT)
        agent.screenshot("company-network-untrusted-certificate")
    finally:
        agent.quit()
        silent.stop()


@pytest.fixture
def tinyproxy(network, tmp_path):
    """A tinyproxy of the case's own on 127.0.0.8, asking for PROXY_USER's
    sign-in (the module's proxy may have been swapped for another)."""
    proxy = net.Tinyproxy(str(tmp_path / "own-proxy"), network.proxy_hosts, listen="127.0.0.8")
    yield proxy
    proxy.stop()


def proxy_authorizations(headers):
    return [value for name, value in headers.items() if name.lower() == "proxy-authorization"]


def test_the_proxy_credentials_reach_the_proxy_alone(network, tinyproxy, tmp_path):
    """What each hop behind the proxy receives after a sign-in: the API (the
    backend behind the TLS front, whose request log keeps every header) and
    the release server, each on the far side of a CONNECT tunnel."""
    hosts = net.HostsFile(str(tmp_path / "agent-hosts"), {net.PROXY_HOST: "127.0.0.8"})
    releases, update_env = release_check_env(str(tmp_path))
    logged_before = len(network.backend.control("GET", "/requests")["requests"])
    agent = Agent(env={**update_env, "HTTPS_PROXY": PROXY}, binary=network.binary, launcher=network.launcher(hosts))
    try:
        answer_the_dialog(remember=False, proxy=tinyproxy)  # asked at start-up: the proxy wants a sign-in
        open_main(agent)
        sign_in_to_dashboard(agent)  # the page's requests: sign-in, profile, attendance, timers
        assert agent.invoke("plugin:updater|check") == {"ok": None}
        assert check(agent)["step"] == "ok"

        seen = network.backend.control("GET", "/requests")["requests"][logged_before:]
        ours = [r for r in seen if r["headers"].get("user-agent", "").startswith("kelvo-time/")]
        page = [r for r in seen if r not in ours]
        assert ours, "the connection check reached the API"
        assert page, "the page reached the API"
        assert all(not proxy_authorizations(r["headers"]) for r in ours), "the connection check"
        assert releases.headers_seen(), "the update check reached the release server"
        assert all(not proxy_authorizations(h) for h in releases.headers_seen()), "the updater"
        leaked = [f'{r["method"]} {r["path"]}' for r in page if proxy_authorizations(r["headers"])]
        assert not leaked, f"the web view: {leaked}"
        tunnels = tinyproxy.requests()
        assert f"CONNECT {net.RELEASE_HOST}:{releases.port} HTTP/1.1" in tunnels
        assert f"CONNECT {net.API_HOST}:{net.TLS_PORT} HTTP/1.1" in tunnels
    finally:
        agent.quit()
        releases.stop()


def test_a_cancelled_proxy_question_is_asked_again(network, tinyproxy, tmp_path):
    hosts = net.HostsFile(str(tmp_path / "agent-hosts"), {net.PROXY_HOST: "127.0.0.8"})
    agent = Agent(env={"HTTPS_PROXY": PROXY}, binary=network.binary, launcher=network.launcher(hosts))
    try:
        xid = wait_for(lambda: net.dialog_windows(DIALOG), timeout=30, what="the proxy dialog at start-up")[0]
        net.cancel_dialog(xid)
        wait_for(lambda: not net.dialog_windows(DIALOG), what="the proxy dialog closed")
        assert check(agent)["step"] == "proxy_auth"
        answer_the_dialog(remember=False, proxy=tinyproxy)  # "Cancel" meant not now: the check asks again
        wait_for(lambda: check(agent)["step"] == "ok", timeout=30, what="the check through the signed-in proxy")
        open_main(agent)
        sign_in_to_dashboard(agent)  # the page's own requests go through the proxy
    finally:
        agent.screenshot("company-network-asked-again")
        agent.quit()
