/*
 * Issues and checks the two kinds of token that hang on a session row. A refresh token is a random
 * string kept as a digest, while an access token is a signed JWT that isn't stored. Checking an
 * access token still reads the database, for the forced-expiry mark and the session, so deleting a
 * session also cuts off JWTs that have not yet expired. A new sign-in calls create_session before
 * issue_tokens, which needs the session's id.
 */
#include "auth_tokens.h"

#include "clock.h"
#include "crypto.h"
#include "jwt.h"

#include <vector>

namespace kelvo::devserver::auth {

using nlohmann::json;

Reply error(int status, const std::string& code, const std::string& msg) {
  return {status, json{{"code", code}, {"error_code", code}, {"msg", msg}}};
}

namespace {
// Reads the id from column 0 and the email from column 1, so both lookups below must select them
// in that order.
std::optional<User> one_user(Statement s) {
  if (!s.step()) return std::nullopt;
  return User{s.text(0), s.text(1)};
}
}  // namespace

std::optional<User> find_user_by_email(Db& db, const std::string& email) {
  return one_user(db.query("SELECT id, email FROM users WHERE email = ?1", email));
}

std::optional<User> find_user_by_id(Db& db, const std::string& id) {
  return one_user(db.query("SELECT id, email FROM users WHERE id = ?1", id));
}

// The times are the moment of the call, not stored values, so created_at differs from one call to
// the next.
json user_json(const User& user) {
  const auto now = iso8601(now_ms());
  return {{"id", user.id},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", user.email},
          {"email_confirmed_at", now},
          {"phone", ""},
          {"confirmed_at", now},
          {"last_sign_in_at", now},
          {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
          {"user_metadata", json::object()},
          {"identities", json::array()},
          {"created_at", now},
          {"updated_at", now},
          {"is_anonymous", false}};
}

std::string create_session(Db& db, const std::string& user_id) {
  auto id = crypto::uuid_v4();
  db.run("INSERT INTO sessions(id, user_id, created_at) VALUES(?1, ?2, ?3)", id, user_id, now_s());
  return id;
}

json issue_tokens(Db& db, const Context& ctx, const User& user, const std::string& session_id,
                  const char* method, const std::string& current_refresh) {
  auto refresh = current_refresh;
  // A token passed in already has its row, so only a new one is inserted. Its `used` flag is left
  // to the column's default, and current_of_chain takes 0 to mean unspent.
  if (refresh.empty()) {
    refresh = crypto::random_token();
    db.run("INSERT INTO refresh_tokens(token_hash, session_id) VALUES(?1, ?2)",
           crypto::sha256_hex(refresh), session_id);
  }
  // A running number lets the control API expire every token issued so far.
  auto seq = std::stoll(meta_get(db, "token_seq")) + 1;
  meta_set(db, "token_seq", std::to_string(seq));

  const auto iat = now_s();
  const auto ttl = ctx.options.access_token_ttl;
  // The jti is written as a string because verify_access_token reads it back as one. It carries
  // the running number, which is what forced expiry compares.
  json claims = {{"iss", ctx.base_url() + "/auth/v1"},
                 {"sub", user.id},
                 {"aud", "authenticated"},
                 {"exp", iat + ttl},
                 {"iat", iat},
                 {"jti", std::to_string(seq)},
                 {"email", user.email},
                 {"phone", ""},
                 {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                 {"user_metadata", json::object()},
                 {"role", "authenticated"},
                 {"aal", "aal1"},
                 {"amr", {{{"method", method}, {"timestamp", iat}}}},
                 {"session_id", session_id},
                 {"is_anonymous", false}};
  return {{"access_token", jwt::sign_hs256(claims, ctx.store.jwt_secret())},
          {"token_type", "bearer"},
          {"expires_in", ttl},
          {"expires_at", iat + ttl},
          {"refresh_token", refresh},
          {"user", user_json(user)}};
}

void end_session(Db& db, const std::string& session_id) {
  // The rotations must go first: they are found through the session's refresh tokens, and deleting
  // those earlier would leave the rotations behind.
  db.run(
      "DELETE FROM refresh_rotations WHERE parent_hash IN "
      "(SELECT token_hash FROM refresh_tokens WHERE session_id = ?1)",
      session_id);
  db.run("DELETE FROM refresh_tokens WHERE session_id = ?1", session_id);
  db.run("DELETE FROM sessions WHERE id = ?1", session_id);
}

void end_sessions(Db& db, const TokenClaims& claims, std::string_view scope) {
  // Ids are collected before anything is deleted, so the query doesn't walk over sessions while
  // rows are being removed from it.
  std::vector<std::string> ended;
  auto s = db.query("SELECT id FROM sessions WHERE user_id = ?1", claims.user_id);
  while (s.step()) {
    auto id = s.text(0);
    bool own = id == claims.session_id;
    // With sessions a, b and c and a token from b, "local" ends b, "others" ends a and c, and
    // "global" ends all three. An unknown scope ends none.
    if (scope == "global" || (scope == "local" && own) || (scope == "others" && !own))
      ended.push_back(id);
  }
  for (const auto& id : ended) {
    end_session(db, id);
  }
}

std::expected<TokenClaims, std::string> verify_access_token(Db& db, const Context& ctx,
                                                            std::string_view token) {
  auto claims = jwt::verify_hs256(token, ctx.store.jwt_secret(), now_s());
  if (!claims) return std::unexpected(claims.error());
  const auto& c = *claims;
  if (c.value("role", "") != "authenticated" || !c.contains("sub") || !c["sub"].is_string() ||
      !c.contains("session_id") || !c["session_id"].is_string() || !c.contains("jti"))
    return std::unexpected("token has invalid claims");
  auto jti = std::stoll(c["jti"].get<std::string>());
  // With expired_through at 41, token 41 is refused and token 42 passes.
  if (jti <= std::stoll(meta_get(db, "expired_through"))) return std::unexpected("token is expired");
  // The session must exist and belong to the token's user; a matching session id alone is not
  // enough.
  auto s = db.query("SELECT 1 FROM sessions WHERE id = ?1 AND user_id = ?2",
                    c["session_id"].get<std::string>(), c["sub"].get<std::string>());
  // The auth routes compare this exact text to choose their session_not_found answer, so rewording
  // it would turn that answer into bad_jwt.
  if (!s.step()) return std::unexpected("session not found");
  return TokenClaims{c["sub"], c.value("email", ""), c["session_id"]};
}

std::string bearer_token(const std::string& authorization) {
  constexpr std::string_view prefix = "Bearer ";
  // A header no longer than the prefix has no token after it. The prefix matches in any letter
  // case, so "BEARER x" yields "x", and the token keeps its own case.
  if (authorization.size() <= prefix.size()) return {};
  auto head = authorization.substr(0, prefix.size());
  for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return head == "bearer " ? authorization.substr(prefix.size()) : std::string();
}

}  // namespace kelvo::devserver::auth
