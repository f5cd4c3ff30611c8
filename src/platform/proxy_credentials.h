// What a proxy that asks for a sign-in (HTTP 407) is given, and the hook a
// blocking request calls to get it. The asking and remembering is
// network/proxy_sign_in.h.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvo::platform {

struct ProxyCredentials {
  std::string user;
  std::string password;
  bool operator==(const ProxyCredentials&) const = default;
};

// Answers a 407 from `proxy` ("host:port") for a blocking request; nullopt: do not sign in.
using ProxyCredentialsFor =
    std::function<std::optional<ProxyCredentials>(const std::string& proxy, bool retrying)>;

}  // namespace kelvo::platform
