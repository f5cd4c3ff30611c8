// The small dialog a proxy's sign-in request (HTTP 407) brings up.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "network/proxy_sign_in.h"

namespace kelvo::platform::linux_backend {

// Shows the dialog for `proxy` ("host:port") without blocking the loop;
// `done` gets the answer, or nullopt for "Cancel" or a closed dialog.
void ask_proxy_sign_in(const std::string& proxy, std::function<void(std::optional<ProxyAnswer>)> done);

}  // namespace kelvo::platform::linux_backend
