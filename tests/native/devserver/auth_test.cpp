// The hosted-auth subset: grants, rotation, PKCE links, sign-out, error shape.
#include "devserver_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace kelvo::devserver::testing {
namespace {

using nlohmann::json;

// Runs a dev server over HTTP and checks what its auth endpoints answer, with a server built anew
// in each test. A sign-in or link exchange yields an access token and a refresh token; the tests
// then offer the first to /auth/v1/user or /api/v1/me and the second to the token endpoint to see
// whether the session still stands. The link tests go a longer way: a link is requested with a
// code challenge, read back from the control API, opened for its redirect, and the code in that
// redirect is exchanged with the verifier. Order matters throughout, since rotating, signing out
// and expiring change what earlier tokens are worth.
const httplib::Headers keyed{{"apikey", anon_key}, {"Authorization", "Bearer dev-anon-key"}};

// Payload of a JWT, decoded independently of the server's code.
json jwt_claims(const std::string& token) {
  // Expects the three dot-separated parts of a signed JWT and cuts out the middle one. For
  // "aa.bb.cc" the dots are at 2 and 5, so two characters are taken from position 3: "bb".
  auto first = token.find('.');
  auto second = token.find('.', first + 1);
  std::string part = token.substr(first + 1, second - first - 1);
  // The URL-safe base64 alphabet, where a character's position is its six-bit value. There is no
  // entry for "=", because JWT parts are written without padding.
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // bits is the number of unread bits in val minus 8, so a byte is ready once it reaches 0. With
  // "ey", e is 30 and bits becomes -2; y is 50, val becomes 30 * 64 + 50 = 1970 and bits 4; 1970
  // >> 4 is 123, the opening brace of a JSON object.
  int val = 0, bits = -8;
  for (char c : part) {
    // val is not masked between rounds: old bits move out at the top, and with bits at most 4 when
    // a byte is taken, just the lowest 12 are read.
    val = (val << 6) + static_cast<int>(alphabet.find(c));
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xff));
      bits -= 8;
    }
  }
  // Bits left over at the end make no whole byte and are dropped. A payload that is not JSON
  // throws here, which fails the calling test.
  return json::parse(out);
}

TEST(DevserverAuth, PasswordGrantAnswersASessionWithAnHs256AccessToken) {
  DevServer server;
  auto a = server.sign_in("demo@norrel.test", "kelvo-demo");
  // Fatal on purpose: the lines below read fields that an error answer would not have.
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["token_type"], "bearer");
  EXPECT_EQ(a.body["expires_in"], 3600);
  EXPECT_EQ(a.body["user"]["email"], "demo@norrel.test");
  EXPECT_FALSE(a.body["refresh_token"].get<std::string>().empty());

  auto claims = jwt_claims(a.body["access_token"]);
  EXPECT_EQ(claims["sub"], a.body["user"]["id"]);
  EXPECT_EQ(claims["email"], "demo@norrel.test");
  EXPECT_EQ(claims["role"], "authenticated");
  EXPECT_EQ(claims["aud"], "authenticated");
  // Compares the two claims with each other instead of with the test's own clock, so a slow run
  // cannot upset it.
  EXPECT_EQ(claims["exp"].get<long>() - claims["iat"].get<long>(), 3600);
  EXPECT_EQ(claims["exp"], a.body["expires_at"]);
  EXPECT_TRUE(claims["session_id"].is_string());

  // The answer is dated, as a real service's is, on the clock that issued the token.
  std::tm tm{};
  // Kept in a variable because strptime reads through its c_str() and the failure messages print
  // it.
  const auto date = a.header("Date");
  // strptime gives null when the text does not fit the format. The test must stop then, as tm
  // would not hold a full date for the comparison below.
  ASSERT_NE(strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr) << date;
  // timegm reads the fields as UTC, where mktime would apply the local time zone. Token and header
  // may be stamped in different seconds, so a gap of 2 passes and one of 3 fails.
  EXPECT_LE(std::abs(static_cast<long>(timegm(&tm)) - claims["iat"].get<long>()), 2) << date;

  // The access token is the one thing that tells the endpoint whose user record to answer with.
  auto user = server.get("/auth/v1/user",
                         {{"apikey", anon_key}, {"Authorization", "Bearer " + a.body["access_token"].get<std::string>()}});
  ASSERT_EQ(user.status, 200);
  EXPECT_EQ(user.body["email"], "demo@norrel.test");
}

TEST(DevserverAuth, WrongCredentialsGiveTheServicesErrorShape) {
  DevServer server;
  // A wrong password, an unknown address and an empty password must be answered alike, so the
  // answer does not reveal whether an address has an account.
  for (auto [email, password] : {std::pair{"demo@norrel.test", "wrong"},
                                 std::pair{"nobody-here@norrel.test", "kelvo-demo"},
                                 std::pair{"demo@norrel.test", ""}}) {
    SCOPED_TRACE(std::string(email) + " / " + password);
    auto a = server.sign_in(email, password);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["msg"], "Invalid login credentials");
    EXPECT_EQ(a.body["code"], "invalid_credentials");
    EXPECT_EQ(a.body["error_code"], "invalid_credentials");
    EXPECT_EQ(a.header("X-Supabase-Api-Version"), "2024-01-01");
  }
}

TEST(DevserverAuth, RequestsWithoutTheAnonKeyAreRefused) {
  DevServer server;
  // The credentials are right in all three requests of this test, so the apikey header alone
  // decides the outcome.
  auto none = server.post("/auth/v1/token?grant_type=password",
                          {{"email", "demo@norrel.test"}, {"password", "kelvo-demo"}});
  EXPECT_EQ(none.status, 401);
  auto wrong = server.post("/auth/v1/token?grant_type=password",
                           {{"email", "demo@norrel.test"}, {"password", "kelvo-demo"}},
                           {{"apikey", "other"}});
  EXPECT_EQ(wrong.status, 401);
  // The key is a setting of the server: the same request passes once its header carries the key
  // given at start.
  DevServer custom({"--anon-key", "custom-key"});
  EXPECT_EQ(custom.post("/auth/v1/token?grant_type=password",
                        {{"email", "demo@norrel.test"}, {"password", "kelvo-demo"}},
                        {{"apikey", "custom-key"}})
                .status,
            200);
}

// With tokens R1, R2 and R3 issued in turn, R1 is sent a second time and must be answered with R3
// beside a new access token. A client that lost an answer or raced itself can thus rejoin its
// session.
TEST(DevserverAuth, RefreshTokensRotateAndASpentOneGetsTheChainsCurrentSessionWithinTheGrace) {
  DevServer server;
  auto first = server.sign_in("demo@norrel.test", "kelvo-demo").body;
  auto refresh = [&](const json& token) {
    return server.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}}, keyed);
  };
  auto second = refresh(first["refresh_token"]);
  ASSERT_EQ(second.status, 200);
  EXPECT_NE(second.body["refresh_token"], first["refresh_token"]);
  // Rotation replaces the tokens but stays in the same session, which is what ties a chain
  // together.
  EXPECT_EQ(jwt_claims(second.body["access_token"])["session_id"],
            jwt_claims(first["access_token"])["session_id"]);
  auto third = refresh(second.body["refresh_token"]);
  ASSERT_EQ(third.status, 200);

  // Two rotations behind, still inside the grace: the newest token of the chain, not a fork.
  auto raced = refresh(first["refresh_token"]);
  ASSERT_EQ(raced.status, 200);
  EXPECT_EQ(raced.body["refresh_token"], third.body["refresh_token"]);
  // Both may be issued within the same second, so the issue time alone cannot be what makes them
  // differ.
  EXPECT_NE(raced.body["access_token"], third.body["access_token"]);
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(raced.body["access_token"])).status, 200);
  // The late request has not ended the chain: its newest token can still be traded.
  EXPECT_EQ(refresh(third.body["refresh_token"]).status, 200);

  auto unknown = refresh("not-a-token");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body["msg"], "Invalid Refresh Token: Refresh Token Not Found");
  EXPECT_EQ(unknown.body["code"], "refresh_token_not_found");
}

TEST(DevserverAuth, ASpentRefreshTokenAfterTheGraceRevokesItsWholeChainOnly) {
  DevServer server({"--refresh-reuse-grace", "1"});
  auto first = server.sign_in("demo@norrel.test", "kelvo-demo").body;
  // A second chain of the same user, left alone until the end to show how far the revocation
  // reaches.
  auto other = server.sign_in("demo@norrel.test", "kelvo-demo").body;
  auto refresh = [&](const json& token) {
    return server.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}}, keyed);
  };
  auto second = refresh(first["refresh_token"]).body;
  // The grace is 1 second. Clocks read in whole seconds differ by at least 2 after 2.1 seconds, so
  // the grace is over however the times are rounded.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  // This request is what triggers the revocation, so it has to come before the checks on the
  // second session.
  auto reused = refresh(first["refresh_token"]);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.body["msg"], "Invalid Refresh Token: Already Used");
  EXPECT_EQ(reused.body["code"], "refresh_token_already_used");
  // The descendant and the access token of the chain are gone with it.
  EXPECT_EQ(refresh(second["refresh_token"]).body["code"], "refresh_token_not_found");
  // The token's 3600 seconds are far from over; it is refused because its session was revoked.
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(second["access_token"])).status, 401);
  // Another sign-in of the same user is not touched.
  EXPECT_EQ(refresh(other["refresh_token"]).status, 200);
}

TEST(DevserverAuth, GlobalSignOutEndsEverySessionOfTheUser) {
  DevServer server;
  auto a = server.sign_in("demo@norrel.test", "kelvo-demo").body;
  auto b = server.sign_in("demo@norrel.test", "kelvo-demo").body;
  auto other = server.sign_in("tester@norrel.test", "kelvo-test").body;
  // Carries the access token of the first session, yet the second, which takes no part in the
  // request, must end too.
  auto out = server.post("/auth/v1/logout?scope=global", nullptr,
                         {{"apikey", anon_key}, {"Authorization", "Bearer " + a["access_token"].get<std::string>()}});
  EXPECT_EQ(out.status, 204);

  for (const auto& s : {a, b}) {
    auto r = server.post("/auth/v1/token?grant_type=refresh_token",
                         {{"refresh_token", s["refresh_token"]}}, keyed);
    EXPECT_EQ(r.body["msg"], "Invalid Refresh Token: Refresh Token Not Found");
    EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(s["access_token"])).status, 401);
  }
  // A different user's session is the control: global means across one user's sessions, not across
  // users.
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(other["access_token"])).status, 200);
}

// RFC 7636 S256 of the verifier below, computed outside this project.
constexpr const char* verifier = "kelvo-test-verifier-0123456789abcdefghijklmnop";
// Belongs to the verifier above and has to be recomputed when that changes, or the exchange is
// refused with 403.
constexpr const char* challenge = "aVxrUWGzJ-7pLFq76tqCQpNbEb-KPyvEh04U3Cw0vgQ";

// Holds the steps of the link sign-in for tests that need its result. GoogleTest builds a new
// fixture for each test, so the newest link listed is one the test itself asked for.
struct LinkFlow : ::testing::Test {
  DevServer server;

  // Asks for a sign-in link and opens it; returns the redirect location.
  std::string open_new_link(const std::string& email = "demo@norrel.test") {
    auto sent = server.post("/auth/v1/otp?redirect_to=kelvo%3A%2F%2Fauth%2Fcallback",
                            {{"email", email}, {"create_user", true}, {"data", json::object()},
                             {"code_challenge", challenge}, {"code_challenge_method", "s256"}},
                            keyed);
    // The helpers use EXPECT because the fatal ASSERT forms work only in functions that return
    // void.
    EXPECT_EQ(sent.status, 200);
    auto links = server.get("/control/magic-links").body["links"];
    EXPECT_EQ(links.back()["email"], email);
    // New links are appended to the list, so the last one is the link just requested.
    return open(links.back()["link"]);
  }

  std::string open(const std::string& link) {
    // Drops the scheme and host, since get takes a path. A link without this path makes substr
    // throw, which fails the test.
    auto at = link.find("/auth/v1/verify");
    auto a = server.get(link.substr(at));
    // The redirect is left unfollowed: its target is an app address, and the tests need the
    // Location text itself.
    EXPECT_EQ(a.status, 303);
    return a.header("Location");
  }

  Answer exchange(const std::string& code, const std::string& v) {
    return server.post("/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", v}},
                       keyed);
  }
};

std::string code_of(const std::string& location) {
  auto at = location.find("?code=");
  return at == std::string::npos ? std::string() : location.substr(at + 6);
}

TEST_F(LinkFlow, OpenedLinkRedirectsWithACodeThatTheVerifierExchanges) {
  auto location = open_new_link();
  ASSERT_TRUE(location.starts_with("kelvo://auth/callback?code=")) << location;
  auto code = code_of(location);

  // Comes before the right verifier to show that a failed attempt does not use up the code.
  auto wrong = exchange(code, "kelvo-test-verifier-wrong-0123456789abcdefghij");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.body["code"], "bad_code_verifier");

  auto ok = exchange(code, verifier);
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["user"]["email"], "demo@norrel.test");
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(ok.body["access_token"])).status, 200);

  // The successful exchange consumed the code, so even the right verifier no longer finds it.
  auto again = exchange(code, verifier);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body["code"], "flow_state_not_found");
}

TEST_F(LinkFlow, AnOpenedLinkCannotBeOpenedAgain) {
  // Requests the link and opens it once. An opened link stays listed, which lets the next line
  // fetch it again.
  open_new_link();
  auto link = server.get("/control/magic-links").body["links"].back()["link"].get<std::string>();
  auto location = open(link);
  // The second opening still redirects to the app, with an error in place of the code, so the app
  // can tell the user.
  EXPECT_TRUE(location.starts_with("kelvo://auth/callback?")) << location;
  EXPECT_EQ(code_of(location), "");
  EXPECT_NE(location.find("error_description=Email"), std::string::npos) << location;
}

TEST(DevserverAuth, ExpiredAccessTokensAreRefusedByTheUserEndpoint) {
  DevServer server;
  // Must be issued before the expiry request, which affects the tokens that exist at that moment.
  auto token = server.token_for();
  ASSERT_EQ(server.post("/control/expire-tokens", nullptr).status, 200);
  auto a = server.get("/auth/v1/user", {{"apikey", anon_key}, {"Authorization", "Bearer " + token}});
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body["code"], "bad_jwt");
  // A token issued after the cut-off is good.
  auto fresh = server.token_for();
  EXPECT_EQ(server.get("/auth/v1/user", {{"apikey", anon_key}, {"Authorization", "Bearer " + fresh}}).status,
            200);
}

}  // namespace
}  // namespace kelvo::devserver::testing
