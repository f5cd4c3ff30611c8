// Email sign-in links: POST /auth/v1/otp "sends" a link by recording it, and
// GET /auth/v1/verify (the link) redirects with an auth code.
#pragma once

#include "context.h"
#include "reply.h"

#include <httplib.h>

namespace kelvo::devserver::auth {

Reply send_link(Context& ctx, const httplib::Request& req);
void open_link(Context& ctx, const httplib::Request& req, httplib::Response& res);

// How long a sent link stays valid.
constexpr std::int64_t link_lifetime_s = 3600;
// Where links lead when the requested redirect is not acceptable.
constexpr const char* default_redirect = "kelvo://auth/callback";

}  // namespace kelvo::devserver::auth
