// The ERP API's answers: bearer and workspace checks and the records the
// agent's screens read.
#include "devserver_process.h"

#include <gtest/gtest.h>

namespace kelvo::devserver::testing {
namespace {

using nlohmann::json;

// Talks to the development server over HTTP and checks status codes and JSON bodies. Each test
// creates its own DevServer, so timers, devices and expired tokens do not carry over to another. A
// test signs in for a token, builds headers from the token and a workspace slug, and then calls
// the API; some also use the /control paths to change or inspect the server's state.
TEST(DevserverApi, RefusesMissingInvalidAndExpiredTokensWith401) {
  DevServer server;
  auto good = server.token_for();
  // Keeps everything up to and including the last dot and swaps the signature, so the claims are
  // genuine and only the signature can be the reason for refusal.
  auto forged = good.substr(0, good.rfind('.') + 1) + "AAAA";
  // The missing case still sends a workspace slug, so the 401 is about the token and not the
  // workspace.
  struct Case {
    const char* name;
    httplib::Headers headers;
  } cases[] = {
      {"missing", {{"x-workspace-slug", "kelvo-ai"}}},
      {"garbage", DevServer::api_headers("garbage")},
      {"forged signature", DevServer::api_headers(forged)},
      {"anon key", DevServer::api_headers(anon_key)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = server.get("/api/v1/me", c.headers);
    EXPECT_EQ(a.status, 401);
    EXPECT_TRUE(a.body["error"].is_string());
  }
  // The same token works just before the expiry, which ties the following 401 to expire-tokens
  // alone.
  ASSERT_EQ(server.get("/api/v1/me", DevServer::api_headers(good)).status, 200);
  server.post("/control/expire-tokens", nullptr);
  auto expired = server.get("/api/v1/me", DevServer::api_headers(good));
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"], "Invalid or expired token");
}

TEST(DevserverApi, TokensExpireAfterTheConfiguredLifetime) {
  // A lifetime of 0 issues tokens that are expired from the start.
  DevServer server({"--access-token-ttl", "0"});
  auto a = server.sign_in("demo@norrel.test", "kelvo-demo");
  ASSERT_EQ(a.status, 200);
  // Signing in still succeeds; only the use of the token is refused.
  EXPECT_EQ(a.body["expires_in"], 0);
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(a.body["access_token"])).status, 401);
}

TEST(DevserverApi, WorkspaceHeaderMustNameAWorkspaceOfTheUser) {
  DevServer server;
  auto tester = server.token_for("tester@norrel.test", "kelvo-test");
  // The token is valid but its user does not belong to this workspace, hence 403 and not 401.
  auto foreign = server.get("/api/v1/me", DevServer::api_headers(tester, "northwind-studio"));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_NE(foreign.body["error"].get<std::string>().find("No workspace access"), std::string::npos);
  // An unknown slug gets the same status as a workspace the user may not enter.
  EXPECT_EQ(server.get("/api/v1/me", DevServer::api_headers(tester, "no-such-place")).status, 403);

  // The workspace list answers whatever slug was sent: that is how the agent
  // finds a workspace it may use.
  auto list = server.get("/api/v1/workspaces", DevServer::api_headers(tester, "northwind-studio"));
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.body["workspaces"].size(), 1u);
  EXPECT_EQ(list.body["workspaces"][0]["slug"], "kelvo-ai");

  auto demo = server.get("/api/v1/workspaces", DevServer::api_headers(server.token_for()));
  ASSERT_EQ(demo.body["workspaces"].size(), 2u);
  EXPECT_EQ(demo.body["workspaces"][1]["slug"], "northwind-studio");

  // An account without any workspace gets an empty list and status 200, not an error.
  auto nobody = server.token_for("nobody@norrel.test", "kelvo-test");
  auto empty = server.get("/api/v1/workspaces", DevServer::api_headers(nobody));
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body["workspaces"].empty());
}

TEST(DevserverApi, ProfileCarriesEmployeeWorkspacePolicyAndRegistration) {
  DevServer server;
  auto token = server.token_for();
  auto me = server.get("/api/v1/me", DevServer::api_headers(token)).body;
  EXPECT_EQ(me["employee"]["full_name"], "Demo User");
  EXPECT_EQ(me["employee"]["email"], "demo@norrel.test");
  EXPECT_EQ(me["workspace"]["slug"], "kelvo-ai");
  EXPECT_EQ(me["workspace"]["name"], "Kelvo AI");
  EXPECT_EQ(me["desktop_agent"]["activityTracking"]["mode"], "app_names");
  EXPECT_EQ(me["desktop_agent"]["activityTracking"]["enableAppNameTracking"], true);
  // Only the type is checked, so the interval can be changed without touching this test.
  EXPECT_TRUE(me["desktop_agent"]["activityTracking"]["uploadIntervalSeconds"].is_number_integer());
  EXPECT_EQ(me["desktop_agent"]["idleDetection"]["enabled"], true);
  EXPECT_TRUE(me["desktop_agent"]["idleDetection"]["pauseTimerAfterMinutes"].is_number_integer());
  EXPECT_EQ(me["desktop_agent"]["attendanceFromDesktop"], true);
  EXPECT_EQ(me["desktop_agent"]["timeTrackingFromDesktop"], true);
  EXPECT_NE(std::ranges::find(me["enabled_modules"], "client_billing"), me["enabled_modules"].end());
  // Null until this device registers in this workspace.
  EXPECT_TRUE(me["device_registration"].is_null());

  // The same token with another slug gives another policy, so tracking rules follow the workspace
  // and not the user.
  auto other = server.get("/api/v1/me", DevServer::api_headers(token, "northwind-studio")).body;
  EXPECT_EQ(other["desktop_agent"]["activityTracking"]["mode"], "idle_only");
}

TEST(DevserverApi, DeviceRegistrationIsPerWorkspaceAndDevice) {
  DevServer server;
  auto token = server.token_for();
  json body = {{"device_label", "Work laptop"}, {"platform", "linux"}, {"app_version", "0.1.0"},
               {"consent_at", "2025-01-01T10:00:00.000Z"}, {"consent_mode", "idle_only"}};
  auto reg = server.post("/api/v1/devices/register", body, DevServer::api_headers(token));
  ASSERT_EQ(reg.status, 201) << reg.body;
  // Registering the same device again answers 201 as well and replaces the stored consent, which
  // the next read of the profile shows.
  body["consent_mode"] = "app_names";
  ASSERT_EQ(server.post("/api/v1/devices/register", body, DevServer::api_headers(token)).status, 201);

  auto me = server.get("/api/v1/me", DevServer::api_headers(token)).body;
  EXPECT_EQ(me["device_registration"]["consent_mode"], "app_names");
  auto other_ws = server.get("/api/v1/me", DevServer::api_headers(token, "northwind-studio")).body;
  EXPECT_TRUE(other_ws["device_registration"].is_null());
  auto other_device = DevServer::api_headers(token);
  // httplib::Headers is a multimap: without the erase, emplace would add a second device id beside
  // the first.
  other_device.erase("x-device-id");
  other_device.emplace("x-device-id", "another-device");
  EXPECT_TRUE(server.get("/api/v1/me", other_device).body["device_registration"].is_null());

  // A consent mode the server does not know is refused, even for a device that is already
  // registered.
  body["consent_mode"] = "everything";
  EXPECT_EQ(server.post("/api/v1/devices/register", body, DevServer::api_headers(token)).status, 400);
}

TEST(DevserverApi, ProjectsIncludeOneWithoutTasksAndTasksNameTheirProject) {
  DevServer server;
  auto h = DevServer::api_headers(server.token_for());
  auto projects = server.get("/api/v1/projects/mine", h).body["data"];
  auto tasks = server.get("/api/v1/tasks/mine?limit=100", h).body["data"];
  ASSERT_FALSE(tasks.empty());
  bool some_project_without_tasks = false;
  for (const auto& p : projects) {
    // Compares ids across the two lists. One project without a match is enough, since a screen
    // must cope with a project that has no tasks.
    bool has = std::ranges::any_of(tasks, [&](const json& t) { return t["project_id"] == p["id"]; });
    some_project_without_tasks |= !has;
  }
  EXPECT_TRUE(some_project_without_tasks);
  for (const auto& t : tasks) {
    auto p = std::ranges::find_if(projects, [&](const json& p) { return p["id"] == t["project_id"]; });
    // Must hold before the iterator is dereferenced, so it is an ASSERT.
    ASSERT_NE(p, projects.end());
    EXPECT_EQ((*p)["name"], t["project_name"]);
    EXPECT_TRUE(t["title"].is_string());
  }
  // The limit has to cut the list, which the full request above has shown not to be empty.
  EXPECT_EQ(server.get("/api/v1/tasks/mine?limit=1", h).body["data"].size(), 1u);
}

TEST(DevserverApi, TimerStartShowsAsActiveAndStopEndsIt) {
  DevServer server;
  auto h = DevServer::api_headers(server.token_for());
  auto task = server.get("/api/v1/tasks/mine?limit=100", h).body["data"][0];
  // Confirms a clean start, so the timer seen later is the one started here.
  EXPECT_TRUE(server.get("/api/v1/timers/active", h).body["timer"].is_null());

  auto started = server.post("/api/v1/timers/start",
                             {{"task_id", task["id"]}, {"note", "Tray work"}, {"billable", true}}, h);
  ASSERT_EQ(started.status, 201) << started.body;
  auto timer = server.get("/api/v1/timers/active", h).body["timer"];
  // The title and the project name come from the task, although the start request sent only its
  // id.
  EXPECT_EQ(timer["task_title"], task["title"]);
  EXPECT_EQ(timer["project_name"], task["project_name"]);
  EXPECT_EQ(timer["note"], "Tray work");
  EXPECT_GE(timer["elapsed_seconds"].get<int>(), 0);
  EXPECT_TRUE(server.get("/api/v1/timers/today-summary", h).body["total_minutes"].is_number_integer());

  // Skips the seven characters of "Bearer " to get the bare token, then builds new headers with an
  // idempotency key of their own for the stop.
  auto stop = DevServer::api_headers(h.find("Authorization")->second.substr(7), "kelvo-ai", "timer_stop-1");
  auto stopped = server.post("/api/v1/timers/stop", {{"entry_id", timer["id"]}}, stop);
  EXPECT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_TRUE(server.get("/api/v1/timers/active", h).body["timer"].is_null());
}

TEST(DevserverApi, ActivityBatchesAreStoredAndIdleIntervalsListedApart) {
  DevServer server;
  auto token = server.token_for();
  auto h = DevServer::api_headers(token);
  auto task = server.get("/api/v1/tasks/mine", h).body["data"][0];
  // The intervals refer to a time entry, so a timer is started first to have a real id.
  auto entry = server.post("/api/v1/timers/start", {{"task_id", task["id"]}}, h).body["timer"]["id"];
  // The figures add up: 15 idle and 285 active seconds fill the five minutes between start and
  // end.
  json sample = {{"idempotency_key", "activity-interval-1"}, {"time_entry_id", entry},
                 {"started_at", "2025-01-01T10:00:00.000Z"}, {"ended_at", "2025-01-01T10:05:00.000Z"},
                 {"idle_seconds", 15}, {"active_seconds", 285}, {"foreground_app", nullptr}};
  // Idle for the whole ten minutes, 600 seconds, and sent without active_seconds or
  // foreground_app, which the server accepts.
  json idle = {{"idempotency_key", "idle-interval-1"}, {"time_entry_id", entry},
               {"started_at", "2025-01-01T10:05:00.000Z"}, {"ended_at", "2025-01-01T10:15:00.000Z"},
               {"idle_seconds", 600}};
  // The inner braces make an array with a single interval. The batch has its own key in the
  // headers, apart from the key inside each interval.
  auto a = server.post("/api/v1/activity-intervals/batch", {{"intervals", {sample}}},
                       DevServer::api_headers(token, "kelvo-ai", "activity-batch-1"));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body["accepted"], 1);
  ASSERT_EQ(server.post("/api/v1/activity-intervals/batch", {{"intervals", {idle}}},
                        DevServer::api_headers(token, "kelvo-ai", "idle-batch-1"))
                .status,
            200);

  auto seen = server.get("/control/activity").body;
  ASSERT_EQ(seen["batches"].size(), 2u);
  // This key was sent in the headers, so the server must have stored it together with the body.
  EXPECT_EQ(seen["batches"][0]["idempotency_key"], "activity-batch-1");
  // The interval comes back unchanged, including the null foreground_app.
  EXPECT_EQ(seen["batches"][0]["intervals"][0], sample);
  // Only the second interval is listed here; the 15 idle seconds within the first do not make it
  // an idle interval.
  ASSERT_EQ(seen["idle_intervals"].size(), 1u);
  EXPECT_EQ(seen["idle_intervals"][0]["idle_seconds"], 600);

  json bad = sample;
  // idle_seconds is required, so leaving it out turns an interval that was accepted before into a
  // 400.
  bad.erase("idle_seconds");
  EXPECT_EQ(server.post("/api/v1/activity-intervals/batch", {{"intervals", {bad}}}, h).status, 400);
}

}  // namespace
}  // namespace kelvo::devserver::testing
