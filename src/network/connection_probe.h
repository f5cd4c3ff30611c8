// One request to the API base address through the system's proxy settings
// (GLib's default resolver), as every other request goes: blocking, at most
// about ten seconds, on the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/proxy_sign_in.h"

namespace kelvo::network {

using platform::ProxyCredentialsFor;

// The classified result (classify_connection).
nlohmann::json check_connection(const std::string& api_base, const ProxyCredentialsFor& sign_in);

}  // namespace kelvo::network
