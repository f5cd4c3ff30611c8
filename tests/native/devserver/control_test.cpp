// The control API, CORS, persistence across restarts and what the database file
// may hold.
#include "devserver_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace kelvo::devserver::testing {
namespace {

using nlohmann::json;

// Steers the dev server through its control endpoints (down and up, injected faults, reset,
// policy) and checks the effect on ordinary requests, then covers CORS and what a database file
// keeps. A request that got no answer shows as status 0, both in the client's result and in the
// server's log. The log is the second witness in many tests: it lists ordinary requests in order
// of arrival and leaves out those to the control API, so exact counts can be expected. The store
// tests run servers one after another on the same database path, each closed before the next opens
// it.
TEST(DevserverControl, DownDropsConnectionsUntilUp) {
  DevServer server;
  auto token = server.token_for();
  // Empties the log of the sign-in made by token_for, so that exactly the three dropped requests
  // are counted below.
  ASSERT_EQ(server.post("/control/reset", nullptr).status, 200);
  ASSERT_EQ(server.post("/control/down", nullptr).status, 200);
  EXPECT_EQ(server.send("OPTIONS", "/api/v1/me", nullptr).status, 0);
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(token)).status, 0);
  EXPECT_EQ(server.sign_in("demo@norrel.test", "kelvo-demo").status, 0);

  // The control API keeps answering while the server is down; otherwise nothing could bring it up
  // again.
  auto log = server.get("/control/requests").body["requests"];
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"], "OPTIONS");
  EXPECT_EQ(log[0]["status"], 0);

  ASSERT_EQ(server.post("/control/up", nullptr).status, 200);
  EXPECT_EQ(server.send("OPTIONS", "/api/v1/me", nullptr).status, 204);
}

TEST(DevserverControl, FaultsAnswerTheGivenStatusForTheGivenNumberOfRequests) {
  DevServer server;
  auto h = DevServer::api_headers(server.token_for());
  // Two faults wait side by side, told apart by method and path. This one serves two requests with
  // an empty body; the next has no count and serves one.
  ASSERT_EQ(server.post("/control/fail", {{"method", "GET"}, {"path", "/api/v1/timers/active"},
                                          {"status", 502}, {"times", 2}, {"body", ""}})
                .status,
            200);
  ASSERT_EQ(server.post("/control/fail", {{"method", "OPTIONS"}, {"path", "/api/v1/me"},
                                          {"status", 405}, {"body", {{"error", "nope"}}}})
                .status,
            200);
  for (int i = 0; i < 2; ++i) {
    auto a = server.get("/api/v1/timers/active", h);
    EXPECT_EQ(a.status, 502);
    EXPECT_EQ(a.body, "");
  }
  // Both uses are spent after the loop, so the third request reaches the real endpoint.
  EXPECT_EQ(server.get("/api/v1/timers/active", h).status, 200);

  // A CORS preflight passes untouched; the probe itself gets the fault.
  auto preflight = server.send("OPTIONS", "/api/v1/me", nullptr,
                               {{"Origin", app_origin}, {"Access-Control-Request-Method", "OPTIONS"}});
  EXPECT_EQ(preflight.status, 204);
  // Without Access-Control-Request-Method this is no preflight but the app's own OPTIONS request,
  // which the fault is meant for.
  auto probe = server.send("OPTIONS", "/api/v1/me", nullptr);
  EXPECT_EQ(probe.status, 405);
  EXPECT_EQ(probe.body["error"], "nope");
  // The fault was good for one use, and the probe took it; the preflight before had not counted.
  EXPECT_EQ(server.send("OPTIONS", "/api/v1/me", nullptr).status, 204);

  // A fault has to name a path; a status alone is refused.
  EXPECT_EQ(server.post("/control/fail", {{"status", 500}}).status, 400);
}

// A fault is answered before the request's body is read. On a kept-alive
// connection (as a webview keeps them) the unread body must not become the
// start of the next request.
TEST(DevserverControl, AFaultedRequestsBodyDoesNotSpillIntoTheNextRequestOnItsConnection) {
  DevServer server;
  auto h = DevServer::api_headers(server.token_for());
  for (const char* path : {"/api/v1/attendance", "/api/v1/timers/stop"})
    ASSERT_EQ(server.post("/control/fail", {{"method", "POST"}, {"path", path}, {"status", 502},
                                            {"body", "<html><body>Bad gateway</body></html>"}})
                  .status,
              200);
  // A client of its own, so that the requests below go over one kept-alive connection.
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  // Bodies larger than the server's read buffer, so part of each is surely left unread.
  const std::string padding(64 * 1024, 'x');
  // The fault answers after the headers, with about 64 KiB of body still on its way.
  auto punch = client.Post("/api/v1/attendance", h,
                           json{{"type", "in"}, {"mode", "office"}, {"note", padding}}.dump(), "application/json");
  // httplib's result is false when the connection failed, and reading the answer through it would
  // then be invalid.
  ASSERT_TRUE(punch);
  EXPECT_EQ(punch->status, 502);
  // Follows on the same connection: were the padding still in the stream, the server would take it
  // for a request line.
  auto me = client.Get("/api/v1/me", h);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  auto stop = client.Post("/api/v1/timers/stop", h, json{{"entry_id", 1}, {"note", padding}}.dump(),
                          "application/json");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->status, 502);
  auto probe = client.Options("/api/v1/me");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 204);

  auto log = server.get("/control/requests").body["requests"];
  std::vector<std::string> seen;
  for (const auto& r : log)
    seen.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
  // The sign-in made by token_for comes first, then the four requests of this client. Leftover
  // body bytes read as a request would add or garble an entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"POST /auth/v1/token", "POST /api/v1/attendance",
                                            "GET /api/v1/me", "POST /api/v1/timers/stop",
                                            "OPTIONS /api/v1/me"}));
}

TEST(DevserverControl, ResetClearsFaultsAndTheLogButNotTheData) {
  DevServer server;
  auto token = server.token_for();
  server.post("/control/fail", {{"path", "/api/v1/me"}, {"status", 500}});
  // Set after the fault, so that one reset has both to clear.
  server.post("/control/down", nullptr);
  ASSERT_EQ(server.post("/control/reset", nullptr).status, 200);
  EXPECT_TRUE(server.get("/control/requests").body["requests"].empty());
  // One request shows three things: the server answers again, the fault on this path is gone, and
  // the earlier token is still accepted.
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(token)).status, 200);
}

TEST(DevserverControl, RequestLogShowsHeadersKeysAndBodiesWithoutSecrets) {
  DevServer server;
  auto token = server.token_for();
  server.post("/api/v1/attendance", {{"type", "in"}, {"mode", "wfh"}},
              DevServer::api_headers(token, "kelvo-ai", "attendance_punch-log"));
  auto log = server.get("/control/requests").body["requests"];
  // The sign-in made by token_for and the punch, in that order.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/auth/v1/token");
  EXPECT_EQ(log[0]["query"]["grant_type"], "password");
  EXPECT_EQ(log[0]["body"]["email"], "demo@norrel.test");
  EXPECT_NE(log[0]["body"]["password"], "kelvo-demo");
  EXPECT_EQ(log[1]["idempotency_key"], "attendance_punch-log");
  // The body has no device id, so this value comes from the request headers, which are logged
  // under lower-case names.
  EXPECT_EQ(log[1]["headers"]["x-device-id"], "device-test-1");
  EXPECT_EQ(log[1]["headers"]["x-workspace-slug"], "kelvo-ai");
  EXPECT_TRUE(log[1]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  // The scheme stays readable, but the token itself must not appear anywhere in the logged header.
  EXPECT_EQ(log[1]["headers"]["authorization"].get<std::string>().find(token), std::string::npos);
  EXPECT_EQ(log[1]["body"]["mode"], "wfh");
  EXPECT_EQ(log[1]["status"], 201);
}

TEST(DevserverControl, RequestLogNamesEachRefreshTokenByAHashOnly) {
  DevServer server;
  auto first = server.sign_in("demo@norrel.test", "kelvo-demo").body["refresh_token"].get<std::string>();
  httplib::Headers keyed{{"apikey", anon_key}};
  auto refresh = [&](const std::string& token) {
    return server.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}}, keyed);
  };
  // The first token is sent twice and its successor once, which gives the log two equal values and
  // a different one to compare.
  auto second = refresh(first);
  ASSERT_EQ(second.status, 200);
  refresh(first);  // spent: refused, and the log must show it is the same token
  refresh(second.body["refresh_token"].get<std::string>());

  std::vector<std::string> sent;
  // The answer is kept: a range over a member of a temporary would read freed memory.
  const auto log = server.get("/control/requests");
  // The default passed to value lets requests without a grant_type be skipped instead of throwing;
  // the password sign-in is skipped as well.
  for (const auto& r : log.body["requests"])
    if (r["query"].value("grant_type", "") == "refresh_token") sent.push_back(r["body"]["refresh_token"]);
  ASSERT_EQ(sent.size(), 3u);
  // Equal tokens give equal hashes, so a reader of the log can follow a token without seeing it.
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_NE(sent[0], sent[2]);
  EXPECT_TRUE(sent[0].starts_with("sha256:")) << sent[0];
  // "sha256:" has 7 characters and 16 of the digest follow. A full SHA-256 in hex has 64, so the
  // log keeps a shortened form.
  EXPECT_EQ(sent[0].size(), 7u + 16u);
  EXPECT_EQ(sent[0].find(first), std::string::npos);
}

TEST(DevserverControl, PolicyChangesReachTheProfileAndBadModesAreRefused) {
  DevServer server;
  auto h = DevServer::api_headers(server.token_for());
  // Sends a part of the policy: fields that are named change, the others keep their values.
  auto changed = server.send("PUT", "/control/policy",
                             {{"workspace", "kelvo-ai"},
                              {"activityTracking", {{"mode", "active_idle_summary"}, {"uploadIntervalSeconds", 60}}},
                              {"idleDetection", {{"pauseTimerAfterMinutes", 1}}}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  auto policy = server.get("/api/v1/me", h).body["desktop_agent"];
  EXPECT_EQ(policy["activityTracking"]["mode"], "active_idle_summary");
  EXPECT_EQ(policy["activityTracking"]["uploadIntervalSeconds"], 60);
  EXPECT_EQ(policy["activityTracking"]["enableAppNameTracking"], true);  // kept
  EXPECT_EQ(policy["idleDetection"]["pauseTimerAfterMinutes"], 1);

  EXPECT_EQ(server.send("PUT", "/control/policy",
                        {{"workspace", "kelvo-ai"}, {"activityTracking", {{"mode", "screenshots"}}}})
                .status,
            400);
  EXPECT_EQ(server.send("PUT", "/control/policy", {{"workspace", "nowhere"}}).status, 404);
  // Compares the whole policy after both refusals, so a refused request that was applied in part
  // would show.
  EXPECT_EQ(server.get("/api/v1/me", h).body["desktop_agent"], policy);
}

TEST(DevserverControl, ControlRequestsFromWebPagesAreRefused) {
  DevServer server;
  // Browsers add an Origin header to such requests, and its presence is enough: even the app's own
  // origin, allowed elsewhere, is refused here.
  EXPECT_EQ(server.post("/control/down", nullptr, {{"Origin", app_origin}}).status, 403);
  // A server that had gone down would give status 0, so the 204 shows the refused request had no
  // effect.
  EXPECT_EQ(server.send("OPTIONS", "/api/v1/me", nullptr).status, 204);
}

TEST(DevserverCors, PreflightsAndAnswersAllowOnlyTheConfiguredOrigins) {
  DevServer server;
  httplib::Headers preflight{{"Origin", app_origin},
                             {"Access-Control-Request-Method", "POST"},
                             {"Access-Control-Request-Headers",
                              "authorization,content-type,idempotency-key,x-device-id,x-workspace-slug"}};
  auto a = server.send("OPTIONS", "/api/v1/attendance", nullptr, preflight);
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.header("Access-Control-Allow-Origin"), app_origin);
  auto allowed = a.header("Access-Control-Allow-Headers");
  // The search is case-sensitive although HTTP header names are not, so the server's list has to
  // keep these spellings.
  for (const char* h : {"Authorization", "apikey", "x-client-info", "x-supabase-api-version",
                        "content-type", "x-workspace-slug", "x-device-id", "Idempotency-Key"})
    EXPECT_NE(allowed.find(h), std::string::npos) << h;
  EXPECT_NE(a.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);

  // A failed sign-in must carry the CORS headers too, or the browser would hide the error from the
  // page.
  auto answer = server.post("/auth/v1/token?grant_type=password",
                            {{"email", "demo@norrel.test"}, {"password", "wrong"}},
                            {{"apikey", anon_key}, {"Origin", app_origin}});
  EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), app_origin);
  // Scripts can read only a few basic headers of a cross-origin answer unless the server exposes
  // more by name.
  EXPECT_NE(answer.header("Access-Control-Expose-Headers").find("X-Supabase-Api-Version"),
            std::string::npos);

  // httplib's headers are a multimap: without the erase, emplace would add a second Origin beside
  // the first.
  preflight.erase("Origin");
  preflight.emplace("Origin", "https://elsewhere.example");
  // An origin that is not configured gets no allow header, and the browser then blocks the page.
  EXPECT_EQ(server.send("OPTIONS", "/api/v1/attendance", nullptr, preflight)
                .header("Access-Control-Allow-Origin"),
            "");

  // The allowed origin can be set at start, here to that of a local web server.
  DevServer custom({"--allow-origin", "http://localhost:5173"});
  auto c = custom.send("OPTIONS", "/api/v1/me", nullptr,
                       {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(c.header("Access-Control-Allow-Origin"), "http://localhost:5173");
}

TEST(DevserverStore, StateAndSessionsSurviveARestart) {
  std::string token;
  std::string refresh;
  // Declared outside the inner block so that the folder outlives the first server and the second
  // finds its file.
  const kelvo::test::TempDir dir;
  auto db = dir / "state.db";
  {
    // The block ends this server before the next one opens the same database.
    DevServer first({}, db);
    auto session = first.sign_in("demo@norrel.test", "kelvo-demo").body;
    token = session["access_token"];
    refresh = session["refresh_token"];
    ASSERT_EQ(first.post("/api/v1/attendance", {{"type", "in"}, {"mode", "office"}},
                         DevServer::api_headers(token, "kelvo-ai", "attendance_punch-1"))
                  .status,
              201);
  }
  DevServer second({}, db);
  auto h = DevServer::api_headers(token);
  // The signing secret is the database's, so earlier tokens stay good.
  auto today = second.get("/api/v1/attendance/today", h);
  ASSERT_EQ(today.status, 200);
  EXPECT_EQ(today.body["is_punched_in"], true);
  // The key sent before the restart is refused afterwards, so a client may retry across a restart
  // without punching twice.
  EXPECT_EQ(second.post("/api/v1/attendance", {{"type", "in"}, {"mode", "office"}},
                        DevServer::api_headers(token, "kelvo-ai", "attendance_punch-1"))
                .status,
            409);
  // The refresh token is traded at the new server, so sessions live in the database and not in
  // memory alone.
  EXPECT_EQ(second.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", refresh}},
                        {{"apikey", anon_key}})
                .status,
            200);
  second.stop();
}

// The database holds the signing secret: the owner's alone, and no sign-in
// link's token in it, only digests.
TEST(DevserverStore, DatabaseIsTheOwnersAloneAndHoldsNoLinkToken) {
  using std::filesystem::perms;
  // Keeps the nine read, write and execute bits, leaving out others such as the sticky bit.
  auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & perms::all; };
  const kelvo::test::TempDir base;
  const auto folder = base / "state";
  const auto db = folder / "devserver.db";
  // Under this mask a plain file request of 0666 ends as 0644 and a folder of 0777 as 0755. The
  // stricter modes expected below must therefore come from the server, not from the settings of
  // whoever runs the test.
  const mode_t old_umask = ::umask(022);
  std::string link;
  {
    // The folder does not exist yet; the server has to create it, with its rights.
    DevServer server({}, db);
    ASSERT_EQ(server.post("/auth/v1/otp", {{"email", "demo@norrel.test"}}, {{"apikey", anon_key}}).status, 200);
    link = server.get("/control/magic-links").body["links"].back()["link"].get<std::string>();
    server.stop();  // as a kill leaves it: the journal files stay
  }
  EXPECT_EQ(mode(folder), perms(0700));
  // Skips the 6 characters of "token=" and reads up to the next "&". When none follows, the length
  // runs past the end and substr takes the rest.
  const auto start = link.find("token=") + 6;
  const std::string token = link.substr(start, link.find('&', start) - start);
  // An empty string would be found in every file, and a very short one by chance, so the search
  // below needs a token of real length.
  ASSERT_GE(token.size(), 16u) << link;
  // Goes over what the server left in the folder, journal files included, since recent writes may
  // be there and not yet in the main file.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(mode(entry.path()), perms(0600)) << entry.path();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.find(token), std::string::npos) << entry.path() << " holds the link's token";
  }

  // As an earlier version left them.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    std::filesystem::permissions(entry.path(), perms(0644));
  { DevServer again({}, db); }
  ::umask(old_umask);
  // The files were set to 0644 just before, so a mode of 0600 now shows that opening an existing
  // database tightens its rights as well.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(mode(entry.path()), perms(0600)) << entry.path();
}

}  // namespace
}  // namespace kelvo::devserver::testing
