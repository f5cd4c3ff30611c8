// Wires the routes, CORS, the test faults and the request log into one
// cpp-httplib server listening on 127.0.0.1.
#pragma once

#include "context.h"

#include <httplib.h>

#include <expected>
#include <string>

namespace kelvo::devserver {

// Binds 127.0.0.1:ctx.options.port (0: any free port) and sets ctx.port.
std::expected<void, std::string> bind_server(httplib::Server& server, Context& ctx);

// Installs every route and the pre- and post-routing behaviour.
void configure_server(httplib::Server& server, Context& ctx);

}  // namespace kelvo::devserver
