// Blocking HTTPS GET with libsoup, on the calling thread with a session of its
// own: certificates always verified (system store or a given CA file), a size
// ceiling, a time limit, and redirects followed only to https addresses that
// pass check_url.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/proxy_credentials.h"

namespace kelvo::updater {

struct FetchOptions {
  std::string ca_file;  // empty: the system CA store
  std::size_t max_bytes = 1 << 20;
  bool allow_loopback_http = false;  // test builds only
  // For the whole transfer, redirects included; unset: sized from max_bytes.
  std::optional<std::chrono::seconds> time_limit{};
  // Answers a proxy asking for a sign-in (407); unset: the request fails with 407.
  platform::ProxyCredentialsFor proxy_sign_in{};
};

std::expected<std::string, std::string> http_get(const std::string& url, const FetchOptions& options);

// Streams the body into a new file `dest` (mode 0600) instead of memory; the
// size ceiling holds as for http_get. On failure `dest` may hold a part.
std::expected<void, std::string> http_download(const std::string& url, const FetchOptions& options,
                                               const std::filesystem::path& dest);

}  // namespace kelvo::updater
