// The three grants of POST /auth/v1/token.
#pragma once

#include "context.h"
#include "reply.h"

#include <nlohmann/json.hpp>

namespace kelvo::devserver::auth {

Reply password_grant(Context& ctx, const nlohmann::json& body);
Reply refresh_grant(Context& ctx, const nlohmann::json& body);
Reply pkce_grant(Context& ctx, const nlohmann::json& body);

// How long an auth code from a sign-in link may wait for its exchange.
constexpr std::int64_t auth_code_lifetime_s = 300;

}  // namespace kelvo::devserver::auth
