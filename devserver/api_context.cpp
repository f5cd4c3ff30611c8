/*
 * Wraps each API handler in the steps they share. A request enters through route, which opens one
 * store write, identifies the caller from the bearer token and headers, then runs the handler
 * under the idempotency rule. A failure to identify ends the request before the key is looked at
 * or the handler runs. The remaining functions are helpers that handlers call for logging, policy
 * and ids.
 */
#include "api_context.h"

#include "auth_tokens.h"
#include "clock.h"

#include <charconv>

namespace kelvo::devserver::api {

namespace {
// Fills the Caller step by step and returns the error reply of the first check that fails.
std::expected<Caller, Reply> identify(Db& db, const Context& ctx, const httplib::Request& req,
                                      Scope scope) {
  auto token = auth::bearer_token(req.get_header_value("Authorization"));
  if (token.empty()) return std::unexpected(api_error(401, "Missing bearer token"));
  auto claims = auth::verify_access_token(db, ctx, token);
  if (!claims) return std::unexpected(api_error(401, "Invalid or expired token"));
  Caller c;
  c.user_id = claims->user_id;
  c.email = claims->email;
  c.device_id = req.get_header_value("x-device-id");
  // For user scope the workspace fields keep their defaults, so such handlers must not rely on
  // employee_id or workspace_id.
  if (scope == Scope::user) return c;

  auto slug = req.get_header_value("x-workspace-slug");
  if (slug.empty()) return std::unexpected(api_error(400, "Missing x-workspace-slug header"));
  // The join demands both the workspace and an employee record in it, so an unknown slug and a
  // workspace the user does not belong to give the same 403.
  auto s = db.query(
      "SELECT w.id, e.id FROM workspaces w JOIN employees e ON e.workspace_id = w.id "
      "WHERE w.slug = ?1 AND e.user_id = ?2",
      slug, c.user_id);
  if (!s.step())
    return std::unexpected(api_error(403, "No workspace access for workspace \"" + slug + "\""));
  c.workspace_id = s.integer(0);
  c.workspace_slug = slug;
  c.employee_id = s.integer(1);
  return c;
}

// Keys are looked up per user and without regard to the path, so one user's key also counts as
// used on a different endpoint. Requests other than POST, or without a key, go straight to the
// handler.
Reply run_idempotent(Db& db, const Caller& caller, const httplib::Request& req,
                     const Handler& fn) {
  auto key = req.get_header_value("Idempotency-Key");
  if (req.method != "POST" || key.empty()) return fn(db, caller, req);
  auto seen = db.query("SELECT 1 FROM idempotency_keys WHERE user_id = ?1 AND key = ?2",
                       caller.user_id, key);
  if (seen.step())
    return {409, {{"error", "Request already applied (Idempotency-Key reused)"},
                  {"idempotency_key", key}}};
  Reply r = fn(db, caller, req);
  // Only a success uses up the key. After a 400 or 409 from the handler, the same key can be sent
  // again.
  if (r.status < 400)
    db.run("INSERT INTO idempotency_keys(user_id, key, request, applied_at) VALUES(?1, ?2, ?3, ?4)",
           caller.user_id, key, req.method + " " + req.path, iso8601(now_ms()));
  return r;
}
}  // namespace

// The context is captured by reference and must outlive the server's use of the returned handler.
httplib::Server::Handler route(Context& ctx, Scope scope, Handler fn) {
  return [&ctx, scope, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
    write_reply(res, ctx.store.write([&](Db& db) {
      auto caller = identify(db, ctx, req, scope);
      if (!caller) return caller.error();
      return run_idempotent(db, *caller, req, fn);
    }));
  };
}

void record_applied(Db& db, const Caller& caller, const std::string& kind,
                    const httplib::Request& req, const nlohmann::json& detail) {
  auto key = req.get_header_value("Idempotency-Key");
  // An absent key is passed as an empty optional instead of an empty string.
  db.run("INSERT INTO applied_actions(kind, idempotency_key, user_email, workspace, device_id, "
         "detail, at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
         kind, key.empty() ? std::optional<std::string>() : key, caller.email,
         caller.workspace_slug, caller.device_id, detail.dump(), iso8601(now_ms()));
}

nlohmann::json workspace_policy(Db& db, std::int64_t workspace_id) {
  auto s = db.query("SELECT policy FROM workspaces WHERE id = ?1", workspace_id);
  // An unknown workspace gives an empty object, so callers can still ask for a setting with a
  // default.
  return s.step() ? nlohmann::json::parse(s.text(0)) : nlohmann::json::object();
}

std::optional<std::int64_t> id_value(const nlohmann::json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (!v.is_string()) return std::nullopt;
  auto text = v.get<std::string>();
  std::int64_t out = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed: "42" gives 42, while "42a", " 42", "" and a number too large
  // for 64 bits give nullopt.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return out;
}

}  // namespace kelvo::devserver::api
