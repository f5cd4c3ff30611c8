"""The parts of a company network for the end-to-end tests, all real and on
loopback: an authenticating HTTP proxy (tinyproxy), a TLS front (stunnel4)
with a certificate from a company CA, a PAC file, and private mount
namespaces whose own /etc/hosts and CA bundle the processes in them see.

Ports follow the build's backend port P: P+1 the proxy, P+3 the TLS front,
P+4 the PAC file."""
import http.server
import os
import shutil
import socket
import subprocess
import tempfile
import threading

from harness.agent import BUILD, ROOT, wait_for

API_HOST = "api.norrel.test"
PROXY_HOST = "proxy.norrel.test"
RELEASE_HOST = "releases.norrel.test"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
PROXY_USER, PROXY_PASSWORD = "ann", "proxy-s3cret"

BACKEND_PORT = int(os.environ.get("KELVO_DEVSERVER_PORT", "47600"))
PROXY_PORT, TLS_PORT, PAC_PORT = BACKEND_PORT + 1, BACKEND_PORT + 3, BACKEND_PORT + 4
API_BASE = f"https://{API_HOST}:{TLS_PORT}/api/v1"
BUILD_DIR = os.environ.get("KELVO_COMPANY_BUILD_DIR", os.path.join(BUILD, "company-network"))


def namespace_refusal():
    """Why this kernel gives no private mount namespace, or None when it does."""
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True, text=True)
    return None if probe.returncode == 0 else f"unshare --mount: {probe.stderr.strip() or probe.returncode}"


def in_namespace(binds):
    """A command prefix that runs the rest in a private mount namespace with
    each (file, target) of `binds` bind-mounted over its target."""
    script = 'while [ "$1" != -- ]; do mount --bind "$1" "$2" || exit 97; shift 2; done; shift; exec "$@"'
    flat = [part for pair in binds for part in pair]
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh", *flat, "--"]


class HostsFile:
    """An /etc/hosts for one namespace. Rewritten in place (same inode), so a
    namespace that bound it sees each change at its next lookup."""

    def __init__(self, path, names=None):
        self.path = path
        self.set(names or {})

    def set(self, names):
        lines = ["127.0.0.1 localhost", *(f"{address} {name}" for name, address in names.items())]
        with open(self.path, "w") as f:
            f.write("\n".join(lines) + "\n")


def _openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)


def make_authority(folder, name, common_name, host=API_HOST):
    """A CA called `common_name` and a certificate for `host` signed by it:
    (ca.pem, server.pem, server.key) in folder/name."""
    out = os.path.join(folder, name)
    os.makedirs(out, exist_ok=True)
    _openssl(out, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/O=Test/CN={common_name}",
             "-keyout", "ca.key", "-out", "ca.pem")
    _openssl(out, "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={host}", "-keyout", "server.key",
             "-out", "server.csr")
    with open(os.path.join(out, "san.ext"), "w") as f:
        f.write(f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl(out, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
    return tuple(os.path.join(out, n) for n in ("ca.pem", "server.pem", "server.key"))


def bundle_with(folder, ca_pem):
    """The system's CA bundle plus `ca_pem`, as update-ca-certificates writes it."""
    path = os.path.join(folder, "ca-certificates.crt")
    with open(SYSTEM_BUNDLE) as system, open(ca_pem) as extra, open(path, "w") as out:
        out.write(system.read().rstrip("\n") + "\n" + extra.read())
    return path


class Tinyproxy:
    """tinyproxy on `listen`:PROXY_PORT asking for PROXY_USER's sign-in
    (none without a password), in a namespace of its own where `hosts`
    resolves the API's name."""

    def __init__(self, folder, hosts, listen="127.0.0.1", password=PROXY_PASSWORD, connect_ports=()):
        os.makedirs(folder, exist_ok=True)
        self.log_path = os.path.join(folder, "tinyproxy.log")
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write(f"Port {PROXY_PORT}\nListen {listen}\nTimeout 30\nMaxClients 50\nLogLevel Info\n"
                    f"LogFile \"{self.log_path}\"\nDisableViaHeader Yes\n")
            if password:
                f.write(f"BasicAuth {PROXY_USER} {password}\n")
            # Without ConnectPort lines every port may be tunnelled to.
            f.writelines(f"ConnectPort {p}\n" for p in connect_ports)
        open(self.log_path, "a").close()
        os.chmod(folder, 0o777)  # tinyproxy drops to nobody and writes its log here
        os.chmod(self.log_path, 0o666)
        self.proc = subprocess.Popen([*in_namespace([(hosts, "/etc/hosts")]), "tinyproxy", "-d", "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(listen, PROXY_PORT, self.proc)

    def requests(self):
        """The request lines tinyproxy logged ("CONNECT api.norrel.test:47634 HTTP/1.1", ...)."""
        with open(self.log_path) as f:
            return [line.split("): ", 1)[1].strip() for line in f if "Request (file descriptor" in line]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Squid:
    """squid on `listen`:PROXY_PORT asking for PROXY_USER's sign-in with
    `password`, in a namespace where `hosts` resolves the API's name. Unlike
    tinyproxy, which answers wrong credentials with 401, it refuses them with
    407 as clients expect."""

    def __init__(self, hosts, listen, password):
        # squid drops to the user proxy: a folder it can reach, outside pytest's private one.
        folder = self.folder = tempfile.mkdtemp(prefix="kelvo-squid-")
        os.chmod(folder, 0o777)
        self.set_password(password)
        conf = os.path.join(folder, "squid.conf")
        with open(conf, "w") as f:
            f.write(f"http_port {listen}:{PROXY_PORT}\npid_filename {folder}/squid.pid\n"
                    f"cache_log {folder}/cache.log\naccess_log stdio:{folder}/access.log squid\n"
                    f"coredump_dir {folder}\ncache deny all\ncache_mem 8 MB\nshutdown_lifetime 0 seconds\n"
                    f"auth_param basic program /usr/lib/squid/basic_ncsa_auth {folder}/passwd\n"
                    "visible_hostname proxy.test\ndns_nameservers 127.0.0.1\n"
                    "auth_param basic realm Company proxy\nacl signed_in proxy_auth REQUIRED\n"
                    "http_access allow signed_in\nhttp_access deny all\n")
        self.proc = subprocess.Popen([*in_namespace([(hosts, "/etc/hosts")]), "squid", "-N", "-f", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(listen, PROXY_PORT, self.proc, attempts=300)

    def requests(self):
        """The requests of its access log ("CONNECT api.norrel.test:47634", ...), refused ones too."""
        with open(os.path.join(self.folder, "access.log")) as f:
            return [" ".join(line.split()[5:7]) for line in f if len(line.split()) > 6]

    def set_password(self, password):
        """The helper reads the file again when it changes."""
        hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True, capture_output=True,
                                text=True).stdout.strip()
        with open(os.path.join(self.folder, "passwd"), "w") as f:
            f.write(f"{PROXY_USER}:{hashed}\n")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        shutil.rmtree(self.folder, ignore_errors=True)


class Stunnel:
    """stunnel4 in front of the backend: each (address, cert, key) a TLS
    listener on address:TLS_PORT that forwards to the backend."""

    def __init__(self, folder, fronts):
        conf = os.path.join(folder, "stunnel.conf")
        with open(conf, "w") as f:
            f.write("foreground = yes\npid =\n")
            for i, (address, cert, key) in enumerate(fronts):
                f.write(f"[api{i}]\naccept = {address}:{TLS_PORT}\nconnect = 127.0.0.1:{BACKEND_PORT}\n"
                        f"cert = {cert}\nkey = {key}\n")
        self.proc = subprocess.Popen(["stunnel4", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for address, _, _ in fronts:
            wait_listening(address, TLS_PORT, self.proc)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class SilentServer:
    """Takes connections on address:port and never says a word."""

    def __init__(self, address, port):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, port))
        self.sock.listen(16)  # the kernel completes the handshakes; no one reads

    def stop(self):
        self.sock.close()


class PacServer:
    """Serves one PAC file on 127.0.0.1:PAC_PORT."""

    def __init__(self, script):
        body = script.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", PAC_PORT), Handler)
        self.url = f"http://127.0.0.1:{PAC_PORT}/proxy.pac"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def wait_listening(address, port, proc, attempts=100):
    def listening():
        if proc.poll() is not None:
            raise AssertionError(f"{proc.args} ended with {proc.returncode} before listening")
        with socket.socket() as s:
            return s.connect_ex((address, port)) == 0

    wait_for(listening, timeout=attempts * 0.1, what=f"something listening on {address}:{port}")


def company_build():
    """The agent built with its API at https://API_HOST:TLS_PORT (configured
    and built here on first use; later runs rebuild what changed)."""
    os.makedirs(BUILD_DIR, exist_ok=True)
    settings = os.path.join(BUILD_DIR, "company-network.env")
    origin = f"https://{API_HOST}:{TLS_PORT}"
    with open(os.path.join(ROOT, "config", "dev.env")) as f:
        lines = [line.rstrip("\n") for line in f]
    wanted = "\n".join(
        f"KELVO_SUPABASE_URL={origin}" if line.startswith("KELVO_SUPABASE_URL=")
        else f"KELVO_API_BASE_URL={API_BASE}" if line.startswith("KELVO_API_BASE_URL=") else line
        for line in lines) + "\n"
    if not os.path.exists(settings) or open(settings).read() != wanted:
        with open(settings, "w") as f:
            f.write(wanted)
    if not os.path.exists(os.path.join(BUILD_DIR, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD_DIR, "-G", "Ninja", "-Wno-dev", "-DKELVO_TEST_BUILD=ON",
                        "-DKELVO_AUTOMATION=ON", "-DKELVO_BUILD_TESTS=OFF", f"-DKELVO_WEB_ENV_FILE={settings}"],
                       check=True, capture_output=True)
    subprocess.run(["cmake", "--build", BUILD_DIR, "--target", "kelvo-time", "-j2"], check=True, capture_output=True)
    return os.path.join(BUILD_DIR, "src", "kelvo-time")


def resolves_in(binds, name):
    """Whether `name` resolves inside a namespace with those bind mounts."""
    return subprocess.run([*in_namespace(binds), "getent", "hosts", name], capture_output=True).returncode == 0


def dialog_windows(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                           text=True)
    return found.stdout.split()


def answer_dialog(xid, user, password, remember):
    """Types into the proxy dialog as a person would: user name, password,
    the check box, then Enter in the password field (the dialog's default,
    "Sign in")."""
    subprocess.run(["xdotool", "windowactivate", "--sync", xid], check=False, capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=True, capture_output=True)
    keys = [["type", "--delay", "20", user], ["key", "Tab"], ["type", "--delay", "20", password]]
    if remember:  # the check box follows the password; Enter is taken back in the password field
        keys += [["key", "Tab"], ["key", "space"], ["key", "shift+Tab"]]
    keys.append(["key", "Return"])
    for step in keys:
        subprocess.run(["xdotool", *step], check=True, capture_output=True)


def cancel_dialog(xid):
    """Presses the proxy dialog's "Cancel" as a person would: Escape."""
    subprocess.run(["xdotool", "windowactivate", "--sync", xid], check=False, capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=True, capture_output=True)
    subprocess.run(["xdotool", "key", "Escape"], check=True, capture_output=True)
