/*
 * Carries an email sign-in from request to redirect through one flow_states row. send_link finds
 * or creates the user, stores the row under the link token's digest and hands the link to
 * ctx.control. open_link finds the row by that digest and either swaps the link for an auth code,
 * which pkce_grant later redeems, or deletes the row and puts tokens in the redirect. The presence
 * of a code challenge decides between the two.
 */
#include "auth_links.h"

#include "auth_tokens.h"
#include "clock.h"
#include "crypto.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace kelvo::devserver::auth {

namespace {
using nlohmann::json;

// The scheme and the host of an absolute URL, lower-cased; the host is empty
// when the authority carries a user part or a port that is not a number.
std::pair<std::string, std::string> scheme_and_host(std::string_view url) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  const auto rest = url.substr(sep + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // Text before an @ is a user name, so it could read like a local host while the real host
  // follows it.
  if (authority.find('@') != std::string_view::npos) return {lower(url.substr(0, sep)), ""};
  // The last colon starts the port unless the authority ends in a bracket: "[::1]" stays whole,
  // while "[::1]:3000" is cut to "[::1]". An empty port, as in "localhost:", gives an empty scheme
  // and host, which no rule accepts.
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && !authority.ends_with(']')) {
    const auto port = authority.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return {};
    authority = authority.substr(0, colon);
  }
  return {lower(url.substr(0, sep)), lower(authority)};
}

// Like the real service's allow list: the agent's callback and pages on this
// machine, by exact scheme and host (a prefix would let
// http://127.0.0.1.attacker.example through); anything else falls back to the
// default callback.
std::string acceptable_redirect(const std::string& url) {
  // Lower-casing serves the comparison alone; an accepted URL is returned as it came, with its
  // port, path and query.
  const auto [scheme, host] = scheme_and_host(url);
  if (scheme == "kelvo" && host == "auth") return url;
  if (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]")) return url;
  return default_redirect;
}

std::string with_query(const std::string& url, const httplib::Params& params) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") +
         httplib::detail::params_to_query_str(params);
}

std::string text(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Starts a link's flow under the digest of its token; returns the whole link.
std::string start_link_flow(Context& ctx, Db& db, const User& user, const std::string& challenge,
                            const std::string& method, const std::string& redirect) {
  // The token itself appears just in the returned link, as the row keeps its digest. The redirect
  // must already have passed acceptable_redirect, since open_link uses the stored one without
  // another check.
  auto token = crypto::random_token();
  db.run("INSERT INTO flow_states(user_id, link_hash, code_challenge, challenge_method, "
         "redirect_to, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
         user.id, crypto::sha256_hex(token), challenge, method, redirect, now_s());
  return ctx.base_url() + "/auth/v1/verify?" +
         httplib::detail::params_to_query_str(
             {{"token", token}, {"type", "magiclink"}, {"redirect_to", redirect}});
}
}  // namespace

Reply send_link(Context& ctx, const httplib::Request& req) {
  auto body = json_body(req);
  auto email = text(body, "email");
  if (email.find('@') == std::string::npos)
    return error(400, "validation_failed", "Unable to validate email address: invalid format");
  auto challenge = text(body, "code_challenge");
  auto method = text(body, "code_challenge_method");
  // The comparison is true when exactly one of the two is given. Both together select PKCE, and
  // neither selects the implicit flow.
  if (challenge.empty() != method.empty())
    return error(400, "validation_failed",
                 "PKCE flow requires code_challenge_method and code_challenge");
  if (!method.empty() && method != "s256" && method != "S256" && method != "plain")
    return error(400, "validation_failed", "Unsupported code challenge method");
  // A redirect_to in the query wins over the one in the body, even when it isn't acceptable.
  auto redirect = acceptable_redirect(req.has_param("redirect_to")
                                          ? req.get_param_value("redirect_to")
                                          : text(body, "email_redirect_to"));
  // Only an explicit false stops an unknown address from getting an account.
  bool create = !body.contains("create_user") || body["create_user"] != false;
  json sent;
  auto reply = ctx.store.write([&](Db& db) {
    auto user = find_user_by_email(db, email);
    if (!user && !create) return error(422, "otp_disabled", "Signups not allowed for otp");
    if (!user) {
      user = User{crypto::uuid_v4(), email};
      db.run("INSERT INTO users(id, email, created_at) VALUES(?1, ?2, ?3)", user->id, email,
             iso8601(now_ms()));
    }
    auto link = start_link_flow(ctx, db, *user, challenge, method == "S256" ? "s256" : method, redirect);
    sent = {{"email", user->email}, {"link", link}, {"redirect_to", redirect}, {"sent_at", iso8601(now_ms())}};
    return Reply{200, json::object()};
  });
  // Recorded after the write has finished and just for a successful answer, so a refused request
  // shows no link.
  if (reply.status < 400) ctx.control.record_link(std::move(sent));
  return reply;
}

void open_link(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  auto token = req.get_param_value("token");
  // The location travels as the reply's body so that the store commits it.
  auto reply = ctx.store.write([&](Db& db) -> Reply {
    auto s = db.query("SELECT id, user_id, code_challenge, redirect_to, created_at "
                      "FROM flow_states WHERE link_hash = ?1",
                      crypto::sha256_hex(token));
    // The order of the tests matters: step must succeed before the creation time is read. A link
    // made at second 1000 works through 4600. Failures are redirects too, because a browser is
    // waiting, and this redirect_to comes from the query, so it is checked afresh.
    if (token.empty() || !s.step() || s.integer(4) + link_lifetime_s < now_s())
      return {303, with_query(acceptable_redirect(req.get_param_value("redirect_to")),
                              {{"error", "access_denied"}, {"error_code", "otp_expired"},
                               {"error_description", "Email link is invalid or has expired"}})};
    auto flow_id = s.integer(0);
    auto redirect = s.text(3);
    if (!s.is_null(2) && !s.text(2).empty()) {
      // PKCE: the link is spent; an auth code waits for the verifier.
      auto code = crypto::uuid_v4();
      // Clearing link_hash makes a second opening fail, as NULL equals nothing in SQL. The new
      // created_at starts the code's own, shorter lifetime.
      db.run("UPDATE flow_states SET link_hash = NULL, code_hash = ?1, created_at = ?2 "
             "WHERE id = ?3",
             crypto::sha256_hex(code), now_s(), flow_id);
      return {303, with_query(redirect, {{"code", code}})};
    }
    // Implicit flow: the tokens travel in the fragment.
    auto user = find_user_by_id(db, s.text(1));
    // Deleting the row makes the link work once, as no code exchange follows to do it.
    db.run("DELETE FROM flow_states WHERE id = ?1", flow_id);
    auto t = issue_tokens(db, ctx, *user, create_session(db, user->id), "otp");
    return {303, redirect + "#" +
                     httplib::detail::params_to_query_str(
               {{"access_token", t["access_token"]}, {"refresh_token", t["refresh_token"]},
                {"expires_in", std::to_string(t["expires_in"].get<std::int64_t>())},
                {"expires_at", std::to_string(t["expires_at"].get<std::int64_t>())},
                {"token_type", "bearer"}, {"type", "magiclink"}})};
  });
  res.status = 303;
  res.set_header("Location", reply.body.get<std::string>());
}

}  // namespace kelvo::devserver::auth
