// An HTTPS file server on 127.0.0.1 with a certificate from a test CA that
// openssl makes on the spot; it records the paths it was asked for. Extra
// routes answer paths that are not files.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace httplib {
class SSLServer;
}

namespace kelvo::updater::test {

class TlsServer {
 public:
  using Routes = std::function<void(httplib::SSLServer&)>;
  explicit TlsServer(fs::path root, const Routes& routes = {});  // serves the files under `root`
  ~TlsServer();

  std::string base_url() const;  // "https://127.0.0.1:PORT"
  fs::path ca_file() const { return certs_ / "ca.pem"; }
  std::vector<std::string> requested_paths() const;
  bool was_requested(const std::string& path) const;

 private:
  TempDir certs_dir_;
  fs::path certs_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace kelvo::updater::test
