// Starts the real kelvo-devserver binary on a free loopback port with its own
// database, and talks to it over HTTP like the agent does.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kelvo::devserver::testing {

struct Answer {
  int status = 0;  // 0: no answer (connection dropped or refused)
  nlohmann::json body;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
};

class DevServer {
 public:
  // `db` empty: a fresh database in a temporary folder owned by this object.
  explicit DevServer(std::vector<std::string> extra_args = {}, std::filesystem::path db = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& db_path() const { return db_; }

  // A body is sent as JSON unless `headers` name another Content-Type.
  Answer send(const std::string& method, const std::string& target, const nlohmann::json& body,
              httplib::Headers headers = {});
  Answer get(const std::string& target, httplib::Headers headers = {}) {
    return send("GET", target, nullptr, std::move(headers));
  }
  Answer post(const std::string& target, const nlohmann::json& body, httplib::Headers headers = {}) {
    return send("POST", target, body, std::move(headers));
  }

  // Password grant with the anon key; the session answer (status checked by caller).
  Answer sign_in(const std::string& email, const std::string& password);
  // An access token of a fresh session of the demo user (or another user).
  std::string token_for(const std::string& email = "demo@norrel.test",
                        const std::string& password = "kelvo-demo");

  // The headers the agent sends on an ERP request.
  static httplib::Headers api_headers(const std::string& token, const std::string& slug = "kelvo-ai",
                                      const std::string& key = "");

  void stop();

 private:
  kelvo::test::TempDir dir_;
  std::filesystem::path db_;
  int pid_ = -1;
  int port_ = 0;
};

inline constexpr const char* anon_key = "dev-anon-key";
inline constexpr const char* app_origin = "kelvo-app://localhost";

}  // namespace kelvo::devserver::testing
