/*
 * Trades a password, a refresh token or an auth code for a set of tokens, each grant ending in
 * issue_tokens inside a store write. Refresh tokens and auth codes are looked up by their SHA-256
 * digest. A refresh marks the old token as used and records its successor in refresh_rotations,
 * which lets a repeated request be led to the session's current token.
 */
#include "auth_grants.h"

#include "auth_tokens.h"
#include "clock.h"
#include "crypto.h"

namespace kelvo::devserver::auth {

namespace {
// A missing key and a value that is not a string both read as empty, so callers need to test for
// emptiness alone.
std::string text(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any method but "plain" takes the hashed path, comparing the challenge with the base64url form of
// the verifier's SHA-256.
bool challenge_matches(const std::string& method, const std::string& challenge,
                       const std::string& verifier) {
  if (method == "plain") return crypto::equal_constant_time(challenge, verifier);
  return crypto::equal_constant_time(challenge, crypto::base64url(crypto::sha256(verifier)));
}
}  // namespace

Reply password_grant(Context& ctx, const nlohmann::json& body) {
  auto email = text(body, "email");
  auto password = text(body, "password");
  if (email.empty() && text(body, "phone").empty())
    return error(400, "validation_failed", "missing email or phone");
  struct Row {
    User user;
    std::string hash;
  };
  auto row = ctx.store.read([&](Db& db) -> std::optional<Row> {
    auto s = db.query("SELECT id, email, password_hash FROM users WHERE email = ?1", email);
    // A user without a password hash, such as one created by a sign-in link, gets the same answer
    // as an unknown email.
    if (!s.step() || s.is_null(2)) return std::nullopt;
    return Row{{s.text(0), s.text(1)}, s.text(2)};
  });
  // The slow hash check runs outside the store's lock.
  if (!row || password.empty() || !crypto::password_matches(row->hash, password))
    return error(400, "invalid_credentials", "Invalid login credentials");
  return ctx.store.write([&](Db& db) {
    // The user may have been removed between the read and this write, so the id is looked up again
    // before a session is made for it.
    if (!find_user_by_id(db, row->user.id))
      return error(400, "invalid_credentials", "Invalid login credentials");
    return Reply{200, issue_tokens(db, ctx, row->user, create_session(db, row->user.id), "password")};
  });
}

// The refresh token that now stands for `hash`'s chain: its successor's
// successor and so on, up to the one not yet spent. Empty when the chain ended.
std::string current_of_chain(Db& db, std::string hash) {
  // If A was replaced by B and B by C, and C is unused, the digest of A leads to C. The rotation
  // rows hold the child token itself, because the answer must contain it and a digest can't be
  // turned back.
  for (;;) {
    auto r = db.query("SELECT child_token FROM refresh_rotations WHERE parent_hash = ?1", hash);
    if (!r.step()) return {};
    auto child = r.text(0);
    hash = crypto::sha256_hex(child);
    auto t = db.query("SELECT used FROM refresh_tokens WHERE token_hash = ?1", hash);
    if (!t.step()) return {};
    if (t.integer(0) == 0) return child;
  }
}

// Rotation with reuse detection, as the hosted service does it: a spent token
// sent again within the grace (another client of the same session raced this
// one) gets the chain's current session; later, it counts as stolen and the
// whole chain is revoked.
Reply refresh_grant(Context& ctx, const nlohmann::json& body) {
  auto token = text(body, "refresh_token");
  if (token.empty()) return error(400, "validation_failed", "refresh_token required");
  // An error answer rolls its write back; the revocation must stay.
  bool revoked = false;
  auto reply = ctx.store.write([&](Db& db) {
    const auto grace_ms = ctx.options.refresh_reuse_grace * 1000;
    // This delete is what enforces the grace, so it must come before the chain is followed. With a
    // grace of 10 seconds, and A replaced at second 0 and B at second 8, sending A at second 9
    // finds C; at second 11 A's row is gone and the session is ended.
    db.run("DELETE FROM refresh_rotations WHERE rotated_ms < ?1", now_ms() - grace_ms);
    auto hash = crypto::sha256_hex(token);
    auto s = db.query(
        "SELECT r.used, r.session_id, s.user_id FROM refresh_tokens r "
        "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?1",
        hash);
    if (!s.step())
      return error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    auto session_id = s.text(1);
    auto user = find_user_by_id(db, s.text(2));
    if (!user)
      return error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    if (s.integer(0) != 0) {
      auto current = current_of_chain(db, hash);
      // Passing the current token makes issue_tokens sign a new access token without adding
      // another refresh token.
      if (!current.empty()) return Reply{200, issue_tokens(db, ctx, *user, session_id, "token_refresh", current)};
      end_session(db, session_id);
      revoked = true;
      // The success status lets the write commit; the caller gets the error below instead.
      return Reply{200, nullptr};
    }
    db.run("UPDATE refresh_tokens SET used = 1 WHERE token_hash = ?1", hash);
    auto answer = issue_tokens(db, ctx, *user, session_id, "token_refresh");
    // The successor is known only after issue_tokens has run. Marking the old token and recording
    // its successor share one write, so a repeat doesn't meet a spent token whose link is still to
    // come.
    db.run("INSERT INTO refresh_rotations(parent_hash, child_token, rotated_ms) VALUES(?1, ?2, ?3)",
           hash, answer["refresh_token"].get<std::string>(), now_ms());
    return Reply{200, answer};
  });
  if (revoked) return error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  return reply;
}

Reply pkce_grant(Context& ctx, const nlohmann::json& body) {
  auto code = text(body, "auth_code");
  auto verifier = text(body, "code_verifier");
  if (code.empty() || verifier.empty())
    return error(400, "validation_failed",
                 "invalid request: both auth code and code verifier should be non-empty");
  return ctx.store.write([&](Db& db) {
    auto s = db.query(
        "SELECT id, user_id, code_challenge, challenge_method, created_at FROM flow_states "
        "WHERE code_hash = ?1",
        crypto::sha256_hex(code));
    if (!s.step())
      return error(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    auto flow_id = s.integer(0);
    // open_link resets created_at when it hands out the code, so the 300 seconds run from there: a
    // code stamped 1000 works through 1300 and is refused from 1301.
    if (s.integer(4) + auth_code_lifetime_s < now_s())
      return error(400, "flow_state_expired", "invalid flow state, flow state has expired");
    if (!challenge_matches(s.text(3), s.text(2), verifier))
      return error(403, "bad_code_verifier",
                   "code challenge does not match previously saved code verifier");
    auto user = find_user_by_id(db, s.text(1));
    if (!user) return error(404, "user_not_found", "User not found");
    // Removing the flow makes the code good for one exchange. It comes after the checks, so a
    // failed attempt doesn't use the code up.
    db.run("DELETE FROM flow_states WHERE id = ?1", flow_id);
    return Reply{200, issue_tokens(db, ctx, *user, create_session(db, user->id), "otp")};
  });
}

}  // namespace kelvo::devserver::auth
