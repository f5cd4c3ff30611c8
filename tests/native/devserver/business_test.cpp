// Attendance and timer rules: idempotency keys and the error texts the
// agent's error catalogue recognises.
#include "devserver_process.h"

#include <gtest/gtest.h>

#include <regex>

namespace kelvo::devserver::testing {
namespace {

using nlohmann::json;

// Sends attendance and timer requests as one signed-in user and checks the answer together with
// the log of changes the server really applied. A refusal, a repeat and a lost answer can look
// alike to the client, and the log tells them apart. Requests carry an idempotency key: a test
// repeats one to act as a retry, or uses a new one so that a conflict can come only from the
// attendance or timer state. Members are initialised in their order of declaration, so the server
// must stay above the token that is fetched from it.
struct Business : ::testing::Test {
  DevServer server;
  std::string token = server.token_for();
  int key_count = 0;

  Answer punch(const std::string& type, const std::string& key = "") {
    // Without a key the call counts as a new action: the first gets "attendance_punch-1", the next
    // "attendance_punch-2". An empty key therefore cannot be sent through this helper.
    auto k = key.empty() ? "attendance_punch-" + std::to_string(++key_count) : key;
    return server.post("/api/v1/attendance",
                       {{"type", type}, {"mode", "office"}, {"device_id", "device-test-1"},
                        {"client_version", "0.1.0"}},
                       DevServer::api_headers(token, "kelvo-ai", k));
  }
  Answer stop(const json& body, const std::string& key) {
    return server.post("/api/v1/timers/stop", body, DevServer::api_headers(token, "kelvo-ai", key));
  }
  // The applied changes, oldest first; the tests index into it by that order.
  json applied() { return server.get("/control/applied").body["applied"]; }
};

// The error text must be caught by the catalogue rule written for it.
void expect_matches(const json& body, const char* pattern) {
  // Leaves this helper alone on failure, not the calling test, which goes on with its next line.
  ASSERT_TRUE(body.contains("error")) << body;
  auto text = body["error"].get<std::string>();
  // A search, not a full match: the pattern may sit anywhere in the text, and case is ignored, so
  // "Already punched in" satisfies "already punched in".
  EXPECT_TRUE(std::regex_search(text, std::regex(pattern, std::regex::icase)))
      << text << " !~ " << pattern;
}

TEST_F(Business, ARepeatedIdempotencyKeyIsAppliedOnceAndAnswered409) {
  auto first = punch("in", "attendance_punch-same");
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(first.body["is_punched_in"], true);
  auto again = punch("in", "attendance_punch-same");
  EXPECT_EQ(again.status, 409);
  EXPECT_TRUE(again.body["error"].is_string());

  auto log = applied();
  // A 409 alone would not show whether the repeat was recorded; the single log entry and the
  // single punch of today do.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["kind"], "attendance_punch");
  EXPECT_EQ(log[0]["idempotency_key"], "attendance_punch-same");
  EXPECT_EQ(log[0]["device_id"], "device-test-1");
  auto today = server.get("/api/v1/attendance/today", DevServer::api_headers(token)).body;
  EXPECT_EQ(today["is_punched_in"], true);
  EXPECT_EQ(today["punches"].size(), 1u);
}

TEST_F(Business, ARefusedRequestDoesNotSpendItsKey) {
  // Refused for the state, as nobody is punched in yet. The same key is used again below, after
  // the state has changed.
  auto refused = punch("out", "attendance_punch-retry");
  EXPECT_EQ(refused.status, 409);
  expect_matches(refused.body, "not punched in|punch in first");
  ASSERT_EQ(punch("in").status, 201);
  // Were keys stored before the state check, this retry would be answered as a repeat, with 409
  // instead of 201.
  EXPECT_EQ(punch("out", "attendance_punch-retry").status, 201);
  // The punch in and the accepted punch out; the refused attempt left no entry.
  EXPECT_EQ(applied().size(), 2u);
}

TEST_F(Business, StateConflictsUseTheCatalogueTexts) {
  ASSERT_EQ(punch("in").status, 201);
  // Goes out under a new key, so the conflict comes from the attendance state and not from a
  // repeated key.
  auto twice = punch("in");
  EXPECT_EQ(twice.status, 409);
  expect_matches(twice.body, "already punched in");
  EXPECT_EQ(twice.body["error"], "Already punched in");
  ASSERT_EQ(punch("out").status, 201);
  auto out = punch("out");
  EXPECT_EQ(out.body["error"], "Not punched in");

  // The empty body names no entry, which asks for whatever timer is running.
  auto no_timer = stop(json::object(), "timer_stop-1");
  EXPECT_EQ(no_timer.status, 409);
  EXPECT_EQ(no_timer.body["error"], "No timer running");
  expect_matches(no_timer.body, "no timer|timer.*not running");
}

TEST_F(Business, DisabledDesktopFeaturesAreRefusedWithTheirTexts) {
  auto h = DevServer::api_headers(token);
  auto task = server.get("/api/v1/tasks/mine", h).body["data"][0]["id"];
  // Started while the policy still allows it, so that a running timer is there to be stopped after
  // the switch.
  ASSERT_EQ(server.post("/api/v1/timers/start", {{"task_id", task}}, h).status, 201);

  auto policy = server.send("PUT", "/control/policy",
                            {{"workspace", "kelvo-ai"}, {"attendanceFromDesktop", false},
                             {"timeTrackingFromDesktop", false}});
  ASSERT_EQ(policy.status, 200) << policy.body;

  // The user is not punched in, so only the policy can refuse this, and it does so with 403, not
  // the 409 of a state conflict.
  auto attendance = punch("in");
  EXPECT_EQ(attendance.status, 403);
  expect_matches(attendance.body, "desktop attendance is disabled|attendance.*disabled");

  // A running timer can still be stopped; a new one cannot start.
  EXPECT_EQ(stop(json::object(), "timer_stop-1").status, 200);
  auto start = server.post("/api/v1/timers/start", {{"task_id", task}}, h);
  EXPECT_EQ(start.status, 403);
  expect_matches(start.body, "time tracking.*disabled|desktop time");
  EXPECT_EQ(server.get("/api/v1/me", h).body["desktop_agent"]["attendanceFromDesktop"], false);
}

TEST_F(Business, StoppingAnEntryThatIsNotRunningIsAConflict) {
  auto h = DevServer::api_headers(token);
  auto task = server.get("/api/v1/tasks/mine", h).body["data"][0]["id"];
  auto entry = server.post("/api/v1/timers/start", {{"task_id", task}}, h).body["timer"]["id"];
  ASSERT_EQ(stop({{"entry_id", entry}}, "timer_stop-a").status, 200);
  // A different key from the first stop, so the 409 is about the entry having ended already.
  auto late = stop({{"entry_id", entry}}, "timer_stop-b");
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body["error"], "No timer running");
  // An id that does not exist is answered 404, apart from the 409 for an entry that exists but has
  // stopped.
  EXPECT_EQ(stop({{"entry_id", 999999}}, "timer_stop-c").status, 404);
  EXPECT_EQ(server.post("/api/v1/timers/start", {{"task_id", 999999}}, h).status, 404);
}

TEST_F(Business, AnAnswerLostAfterApplyingIsRecognisedOnTheRetry) {
  auto h = DevServer::api_headers(token);
  auto task = server.get("/api/v1/tasks/mine", h).body["data"][0]["id"];
  ASSERT_EQ(server.post("/api/v1/timers/start", {{"task_id", task}}, h).status, 201);
  // With after_apply the change is carried out first and the answer is then withheld, as when a
  // connection breaks at the worst moment.
  ASSERT_EQ(server.post("/control/fail", {{"path", "/api/v1/timers/stop"}, {"after_apply", true}}).status,
            200);

  EXPECT_EQ(stop(json::object(), "timer_stop-lost").status, 0);  // no answer arrived
  // The same key once more: the 409 lets the client treat its lost request as settled.
  EXPECT_EQ(stop(json::object(), "timer_stop-lost").status, 409);
  auto log = applied();
  // The timer start and one stop. A stop applied twice would make three entries.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["kind"], "timer_stop");
  EXPECT_EQ(log[1]["idempotency_key"], "timer_stop-lost");
}

TEST_F(Business, AnInjectedFailureAppliesNothing) {
  // No count is given, so the fault covers a single request and the retry below gets through.
  ASSERT_EQ(server.post("/control/fail",
                        {{"method", "POST"}, {"path", "/api/v1/attendance"}, {"status", 500}})
                .status,
            200);
  auto failed = punch("in", "attendance_punch-x");
  EXPECT_EQ(failed.status, 500);
  EXPECT_TRUE(applied().empty());
  // The failed request did not spend the key, so repeating it is accepted as a first attempt.
  EXPECT_EQ(punch("in", "attendance_punch-x").status, 201);
}

}  // namespace
}  // namespace kelvo::devserver::testing
