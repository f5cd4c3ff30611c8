// Sessions, refresh tokens and access tokens of the hosted-auth stand-in,
// shared by the auth routes and the ERP API's bearer check.
#pragma once

#include "context.h"
#include "reply.h"
#include "sqlite_db.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace kelvo::devserver::auth {

struct User {
  std::string id;
  std::string email;
};

struct TokenClaims {
  std::string user_id;
  std::string email;
  std::string session_id;
};

// Errors in the service's JSON shape: the client takes "code" (with the API
// version header) or "error_code" as the code and "msg" as the message.
Reply error(int status, const std::string& code, const std::string& msg);

std::optional<User> find_user_by_email(Db& db, const std::string& email);
std::optional<User> find_user_by_id(Db& db, const std::string& id);
nlohmann::json user_json(const User& user);

std::string create_session(Db& db, const std::string& user_id);
// An access token with a new refresh token in `session_id` (or with `refresh`,
// the session's current one, when given): the grant answer.
nlohmann::json issue_tokens(Db& db, const Context& ctx, const User& user,
                            const std::string& session_id, const char* method,
                            const std::string& refresh = {});
// Revokes one session: its refresh tokens and access tokens stop working.
void end_session(Db& db, const std::string& session_id);
// Ends sessions of the token's user; scope "global", "local" or "others".
void end_sessions(Db& db, const TokenClaims& claims, std::string_view scope);

// Signature, expiry, forced expiry (control API) and a live session. The
// error text says what was wrong.
std::expected<TokenClaims, std::string> verify_access_token(Db& db, const Context& ctx,
                                                            std::string_view token);

// "Bearer X" → X; empty when the header has another form.
std::string bearer_token(const std::string& authorization);

}  // namespace kelvo::devserver::auth
