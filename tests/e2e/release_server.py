"""A release server for the update tests: HTTPS on 127.0.0.1 with a CA made
for the test run, serving latest.json and signed archives from a folder and
logging every request. Releases are packed and signed by scripts/sign-release."""
import hashlib
import http.server
import os
import shutil
import ssl
import subprocess
import tarfile
import threading

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "../.."))
PLATFORM = "linux-x86_64"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca(folder):
    """A CA and a server certificate for 127.0.0.1 signed by it; returns (ca, cert, key) paths."""
    os.makedirs(folder, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Kelvo Test CA",
             "-keyout", "ca.key", "-out", "ca.pem", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", "server.key", "-out", "server.csr", cwd=folder)
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-days", "2", "-extfile", "san.ext", "-out", "server.pem", cwd=folder)
    return tuple(os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key"))


class SigningKey:
    """A minisign key pair without a password."""

    def __init__(self, folder, name):
        os.makedirs(folder, exist_ok=True)
        self.secret = os.path.join(folder, f"{name}.key")
        self.public = os.path.join(folder, f"{name}.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", self.public, "-s", self.secret],
                       check=True, capture_output=True)
        with open(self.public, "rb") as f:
            import base64
            self.base64 = base64.b64encode(f.read()).decode()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pack_release(executable, version, folder):
    """The installation tree of one release (bin/kelvo-time at the root), as the archive the updater takes."""
    tree = os.path.join(folder, f"tree-{version}")
    os.makedirs(os.path.join(tree, "bin"), exist_ok=True)
    shutil.copy2(executable, os.path.join(tree, "bin", "kelvo-time"))
    archive = os.path.join(folder, f"kelvo-time-{version}-{PLATFORM}.tar.gz")
    with tarfile.open(archive, "w:gz", compresslevel=1) as tar:
        tar.add(os.path.join(tree, "bin"), arcname="bin")
    shutil.rmtree(tree)
    return archive


def sign_release(archive, key, base_url, out_dir):
    """Runs scripts/sign-release; returns the manifest text it wrote."""
    subprocess.run([os.path.join(ROOT, "scripts/sign-release"), archive, key.secret, base_url, out_dir],
                   check=True, capture_output=True)
    with open(os.path.join(out_dir, "latest.json")) as f:
        return f.read()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):  # noqa: N802 (http.server's name)
        server = self.server
        with server.lock:
            server.requests.append((self.path, self.headers.get("User-Agent", "")))
            server.headers_seen.append(dict(self.headers))
        name = self.path.lstrip("/")
        if name in server.redirects:
            self.send_response(302)
            self.send_header("Location", server.redirects[name])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = server.files.get(name)
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if name.endswith(".tar.gz") and server.hold_archive.is_set():
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                server.archive_half_sent.set()
                server.release_archive.wait(30)
                self.wfile.write(body[half:])
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def log_message(self, *args):
        pass


class ReleaseServer:
    """Serves `files` (name → bytes) over HTTPS, and answers the names in
    `redirects` (name → Location) with a 302; `requests` lists (path, user
    agent) in arrival order, `headers_seen` each request's headers."""

    def __init__(self, cert, key, port=0):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), _Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.httpd.daemon_threads = True
        self.httpd.lock = threading.Lock()
        self.httpd.requests = []
        self.httpd.headers_seen = []
        self.httpd.files = {}
        self.httpd.redirects = {}
        # Set hold_archive to stop archive downloads halfway until release_archive is set.
        self.httpd.hold_archive = threading.Event()
        self.httpd.archive_half_sent = threading.Event()
        self.httpd.release_archive = threading.Event()
        self.port = self.httpd.server_address[1]
        self.base_url = f"https://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def files(self):
        return self.httpd.files

    @property
    def redirects(self):
        return self.httpd.redirects

    def requests(self):
        with self.httpd.lock:
            return list(self.httpd.requests)

    def headers_seen(self):
        """The headers of each request, in arrival order."""
        with self.httpd.lock:
            return list(self.httpd.headers_seen)

    def archive_requests(self):
        return [p for p, _ in self.requests() if p.endswith(".tar.gz")]

    def manifest_agents(self):
        """The user agents of the manifest requests, in order."""
        return [ua for p, ua in self.requests() if p == "/latest.json"]

    def reset(self):
        with self.httpd.lock:
            self.httpd.requests.clear()
            self.httpd.headers_seen.clear()
        self.httpd.files.clear()
        self.httpd.redirects.clear()
        for event in (self.httpd.hold_archive, self.httpd.archive_half_sent, self.httpd.release_archive):
            event.clear()

    def stop(self):
        self.httpd.release_archive.set()
        self.httpd.shutdown()
        self.httpd.server_close()
