// Blocking HTTPS GET with libcurl: certificates always verified (system store
// or a given CA file), a size ceiling, and no redirect to a weaker scheme.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace kelvo::updater {

struct FetchOptions {
  std::string ca_file;  // empty: the system CA store
  std::size_t max_bytes = 1 << 20;
  bool allow_loopback_http = false;  // test builds only
};

std::expected<std::string, std::string> http_get(const std::string& url, const FetchOptions& options);

}  // namespace kelvo::updater
