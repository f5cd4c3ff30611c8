// The reference backend holds sign-in links: it serves its own loopback
// address only, and sends codes and tokens only to the agent's callback or
// pages on this machine.
#include <gtest/gtest.h>

#include "devserver_process.h"

namespace kelvo::devserver::testing {
namespace {

using nlohmann::json;

const httplib::Headers keyed = {{"apikey", anon_key}, {"Authorization", std::string("Bearer ") + anon_key}};

// A DNS-rebinding page talks to 127.0.0.1 under its own name.
TEST(DevserverHost, RefusesAnyHostButItsOwnAddressOnEveryRoute) {
  DevServer server;
  const std::string port = std::to_string(server.port());
  for (const std::string target : {"/control/magic-links", "/api/v1/me", "/auth/v1/settings", "/nowhere"}) {
    for (const std::string& host : std::vector<std::string>{"attacker.example:" + port, "127.0.0.1.attacker.example:" + port,
                                                            "127.0.0.1:1", "127.0.0.1",
                                                            "localhost.attacker.example:" + port, ""}) {
      auto a = server.get(target, {{"Host", host}});
      EXPECT_EQ(a.status, 421) << target << " Host: " << host;
      EXPECT_FALSE(a.body.contains("links")) << target << " Host: " << host;
    }
  }
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port})
    EXPECT_EQ(server.get("/control/magic-links", {{"Host", host}}).status, 200) << host;
}

// Behind a TLS front or a proxy the backend is reached under the name it is given.
TEST(DevserverHost, AnswersTheNamesItIsGivenAndNoOther) {
  DevServer server({"--answer-host", "api.norrel.test:47634"});
  EXPECT_EQ(server.get("/control/magic-links", {{"Host", "api.norrel.test:47634"}}).status, 200);
  const std::string port = std::to_string(server.port());
  for (const std::string& host : std::vector<std::string>{"api.norrel.test", "api.norrel.test:" + port,
                                                          "api.norrel.test:476345", "x.api.norrel.test:47634"})
    EXPECT_EQ(server.get("/control/magic-links", {{"Host", host}}).status, 421) << host;
  EXPECT_EQ(server.get("/control/magic-links", {{"Host", "127.0.0.1:" + port}}).status, 200);
}

// A page on another site can send a text/plain POST, which needs no preflight,
// with the key in the query: it must neither create a user nor send a link.
TEST(DevserverOrigin, PagesOfOtherSitesCannotUseTheAuthService) {
  DevServer server;
  const std::string otp = std::string("/auth/v1/otp?apikey=") + anon_key;
  const std::string form = R"({"email":"victim@attacker.example"})";
  for (const char* origin : {"https://attacker.example", "null", "kelvo-app://localhost.attacker.example",
                             "http://127.0.0.1:5173"}) {
    auto a = server.post(otp, form, {{"Origin", origin}, {"Content-Type", "text/plain"}});
    EXPECT_EQ(a.status, 403) << origin;
    EXPECT_EQ(a.body["code"], "origin_not_allowed") << origin;
    auto grant = server.post("/auth/v1/token?grant_type=password&apikey=dev-anon-key",
                             R"({"email":"demo@norrel.test","password":"kelvo-demo"})",
                             {{"Origin", origin}, {"Content-Type", "text/plain"}});
    EXPECT_EQ(grant.status, 403) << origin;
    EXPECT_FALSE(grant.body.contains("access_token")) << origin;
  }
  EXPECT_EQ(server.get("/control/magic-links").body["links"], json::array());

  // The agent's own page, and clients that are no web page.
  EXPECT_EQ(server.post(otp, form, {{"Origin", app_origin}, {"Content-Type", "text/plain"}}).status, 200);
  EXPECT_EQ(server.post(otp, form, {{"Content-Type", "text/plain"}}).status, 200);
  EXPECT_EQ(server.get("/control/magic-links").body["links"].size(), 2u);
}

// Where the opened link of a sign-in sent with `redirect` leads.
std::string landing_of(DevServer& server, const std::string& redirect) {
  auto sent = server.post("/auth/v1/otp", {{"email", "demo@norrel.test"}, {"email_redirect_to", redirect}}, keyed);
  EXPECT_EQ(sent.status, 200);
  auto link = server.get("/control/magic-links").body["links"].back()["link"].get<std::string>();
  auto opened = server.get(link.substr(link.find("/auth/v1/verify")));
  EXPECT_EQ(opened.status, 303);
  return opened.header("Location");
}

TEST(DevserverRedirects, OnlyTheAgentsCallbackAndLoopbackPagesReceiveTokens) {
  DevServer server;
  for (const char* foreign : {"http://localhost.attacker.example/cb", "http://127.0.0.1.attacker.example/cb",
                              "http://127.0.0.1@attacker.example/cb", "http://localhost:80@attacker.example/",
                              "kelvo://attacker.example/cb", "https://attacker.example/?http://127.0.0.1",
                              "http://127.0.0.1:x@attacker.example/", "javascript:alert(1)//http://127.0.0.1"}) {
    auto location = landing_of(server, foreign);
    EXPECT_TRUE(location.starts_with("kelvo://auth/callback#access_token=")) << foreign << " -> " << location;
  }
  for (const char* own : {"kelvo://auth/callback", "http://127.0.0.1:5173/cb", "http://localhost/cb",
                          "HTTP://LOCALHOST:8080/"}) {
    auto location = landing_of(server, own);
    EXPECT_TRUE(location.starts_with(std::string(own) + "#access_token=")) << own << " -> " << location;
  }
}

}  // namespace
}  // namespace kelvo::devserver::testing
