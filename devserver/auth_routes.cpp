// Hosted-auth REST subset under /auth/v1, shaped like the real service so the
// official JS client works against it unchanged.
#include "auth_grants.h"
#include "auth_links.h"
#include "auth_tokens.h"
#include "context.h"
#include "cors.h"

namespace kelvo::devserver {

namespace {
using auth::error;

// The service's gateway wants the public key in "apikey" (or the query).
std::optional<Reply> apikey_refusal(const Context& ctx, const httplib::Request& req) {
  auto key = req.has_header("apikey") ? req.get_header_value("apikey")
                                      : req.get_param_value("apikey");
  if (key.empty()) return Reply{401, {{"message", "No API key found in request"}}};
  if (key != ctx.options.anon_key) return Reply{401, {{"message", "Invalid API key"}}};
  return std::nullopt;
}

// Runs `fn` with the user's verified token, or answers as the service does.
template <typename F>
Reply with_user_token(Context& ctx, const httplib::Request& req, F&& fn) {
  auto token = auth::bearer_token(req.get_header_value("Authorization"));
  if (token.empty())
    return error(401, "no_authorization", "This endpoint requires a valid Bearer token");
  return ctx.store.write([&](Db& db) {
    auto claims = auth::verify_access_token(db, ctx, token);
    if (!claims && claims.error() == "session not found")
      return error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    if (!claims)
      return error(403, "bad_jwt",
                   "invalid JWT: unable to parse or verify signature, " + claims.error());
    return fn(db, *claims);
  });
}

Reply token(Context& ctx, const httplib::Request& req) {
  auto grant = req.get_param_value("grant_type");
  auto body = json_body(req);
  if (grant == "password") return auth::password_grant(ctx, body);
  if (grant == "refresh_token") return auth::refresh_grant(ctx, body);
  if (grant == "pkce") return auth::pkce_grant(ctx, body);
  return error(400, "validation_failed", "unsupported_grant_type");
}

Reply logout(Context& ctx, const httplib::Request& req) {
  auto scope = req.has_param("scope") ? req.get_param_value("scope") : std::string("global");
  if (scope != "global" && scope != "local" && scope != "others")
    return error(400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
  return with_user_token(ctx, req, [&](Db& db, const auth::TokenClaims& claims) {
    auth::end_sessions(db, claims, scope);
    return Reply{204, nullptr};
  });
}

Reply user(Context& ctx, const httplib::Request& req) {
  return with_user_token(ctx, req, [&](Db& db, const auth::TokenClaims& claims) {
    auto u = auth::find_user_by_id(db, claims.user_id);
    if (!u) return error(404, "user_not_found", "User from sub claim in JWT does not exist");
    return Reply{200, auth::user_json(*u)};
  });
}

using Handler = Reply (*)(Context&, const httplib::Request&);

// A page on another site may POST text/plain with the key in the query, which
// needs no preflight: requests from a page of any origin but the allowed ones
// are refused. Clients that are no web page send no Origin and pass.
httplib::Server::Handler keyed(Context& ctx, Handler fn) {
  return [&ctx, fn](const httplib::Request& req, httplib::Response& res) {
    if (cors::foreign_origin(req, ctx.options.allowed_origins))
      return write_reply(res, error(403, "origin_not_allowed", "Requests from this origin are not allowed"));
    if (auto refusal = apikey_refusal(ctx, req)) return write_reply(res, *refusal);
    write_reply(res, fn(ctx, req));
  };
}
}  // namespace

void register_auth_routes(httplib::Server& server, Context& ctx) {
  server.Post("/auth/v1/token", keyed(ctx, token));
  server.Post("/auth/v1/otp", keyed(ctx, auth::send_link));
  server.Post("/auth/v1/logout", keyed(ctx, logout));
  server.Get("/auth/v1/user", keyed(ctx, user));
  // The emailed link is opened in a browser without the key, as with the
  // real service's open verify route.
  server.Get("/auth/v1/verify", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auth::open_link(ctx, req, res);
  });
}

}  // namespace kelvo::devserver
