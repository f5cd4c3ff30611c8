// Which addresses the updater may fetch from, and the archive file name an
// address names.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelvo::updater {

#ifdef KELVO_TEST_BUILD
inline constexpr bool kAllowLoopbackHttp = true;
#else
inline constexpr bool kAllowLoopbackHttp = false;
#endif

// Only https URLs with a host; plain http only to 127.0.0.1 and only when
// `allow_loopback_http` (test builds).
std::expected<void, std::string> check_url(std::string_view url,
                                           bool allow_loopback_http = kAllowLoopbackHttp);

// Where a redirect from `from` to `location` (absolute or relative) leads, as
// an absolute URL that passed check_url. A redirect never leads to plain http.
std::expected<std::string, std::string> redirect_target(std::string_view from, std::string_view location);

// The last segment of the URL's path, as published ("kelvo-time-0.2.0-linux-x86_64.tar.gz").
std::expected<std::string, std::string> url_file_name(std::string_view url);

}  // namespace kelvo::updater
