/*
 * Runs an HTTPS server on a background thread for as long as the object lives. The constructor
 * makes the certificates, mounts the root, adds routes and the logger, binds a port and only then
 * starts the thread, so base_url() is usable at once. The request log is shared between server
 * threads and the test, and a mutex guards it.
 */
#include "tls_server.h"

#include <httplib.h>

#include <algorithm>

namespace kelvo::updater::test {
namespace {

void make_certificates(const fs::path& dir) {
  std::string d = quote(dir.string());
  // Clients connect by IP address, so the certificate must name that address as an IP entry.
  write_file(dir / "server.ext",
             "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
             "extendedKeyUsage=serverAuth\n");
  run("cd " + d +
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Kelvo Updater Test CA'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout server.key -out server.csr -subj /CN=127.0.0.1"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
      " -out server.pem -days 2 -extfile server.ext");
}

}  // namespace

TlsServer::TlsServer(fs::path root, const Routes& routes) : certs_(certs_dir_.path()) {
  make_certificates(certs_);
  server_ = std::make_unique<httplib::SSLServer>((certs_ / "server.pem").c_str(),
                                                 (certs_ / "server.key").c_str());
  // Mounts the directory itself, so files published later are served too.
  server_->set_mount_point("/", root.string());
  if (routes) routes(*server_);
  server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(mutex_);
    paths_.push_back(req.path);
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  // Bound already: connections wait in the backlog until the loop accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TlsServer::~TlsServer() {
  server_->stop();
  // Destroying a thread that is still joinable would end the program.
  thread_.join();
}

std::string TlsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> TlsServer::requested_paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

bool TlsServer::was_requested(const std::string& path) const {
  // Searches one copy, so both iterators belong to the same vector and the lock is not held
  // meanwhile.
  auto paths = requested_paths();
  return std::ranges::find(paths, path) != paths.end();
}

}  // namespace kelvo::updater::test
