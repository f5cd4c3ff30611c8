// Command line of kelvo-devserver.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kelvo::devserver {

struct Options {
  int port = -1;  // 0 picks a free port
  std::string db_path;
  std::string anon_key = "dev-anon-key";
  // Origins allowed by CORS; the given list replaces the default.
  std::vector<std::string> allowed_origins{"kelvo-app://localhost"};
  // 0 is allowed and issues tokens that are already expired (for tests).
  std::int64_t access_token_ttl = 3600;
  // A spent refresh token sent again within this many seconds of its rotation
  // gets the current session of its chain; later, the chain is revoked.
  std::int64_t refresh_reuse_grace = 10;
  // Further Host header values answered, exactly as sent ("api.corp.test:8443"),
  // for a TLS front or a proxy in front of the backend.
  std::vector<std::string> answered_hosts;
  bool help = false;
};

std::expected<Options, std::string> parse_options(int argc, char** argv);
extern const char* const usage_text;

}  // namespace kelvo::devserver
