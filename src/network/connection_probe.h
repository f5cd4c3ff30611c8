// One request to the API base address through the system's proxy settings
// (GLib's default resolver), as every other request goes: blocking, on the
// calling thread, for at most `time_limit` in all; only the answer's status
// and headers are read.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/proxy_credentials.h"

namespace kelvo::network {

using platform::ProxyCredentialsFor;

// The proxy the system's settings give for `url` (without credentials), as
// libsoup will ask for it; empty when direct.
std::string proxy_for(const std::string& url);

// The classified result (classify_connection).
nlohmann::json check_connection(const std::string& api_base, const ProxyCredentialsFor& sign_in,
                                std::chrono::seconds time_limit = std::chrono::seconds(15));

}  // namespace kelvo::network
