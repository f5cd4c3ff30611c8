// The test builds' settings: only a plain whole number of seconds counts,
// and the page reads them through get_test_settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "agent/test_settings.h"
#include "services_fixture.h"

namespace {

using nlohmann::json;

// Follows the test settings from text to page: seconds_setting parses one value,
// read_test_settings builds a JSON object from the environment, and get_test_settings returns the
// object stored in the services. The environment part is compiled only into test builds.
TEST(TestSettings, OnlyAWholeNumberOfSecondsInRangeCounts) {
  // The range is 1 to 86400, both included. nullptr is what getenv gives for an unset variable,
  // and 99999999999 is too large for a 32-bit int, so it must be refused rather than wrapped.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"20", 20}, {"1", 1}, {"86400", 86'400}, {nullptr, std::nullopt}, {"", std::nullopt},
      {"0", std::nullopt}, {"-5", std::nullopt}, {"86401", std::nullopt}, {"10s", std::nullopt},
      {" 10", std::nullopt}, {"1.5", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(kelvo::seconds_setting(text), want) << (text ? text : "(unset)");
}

#ifdef KELVO_TEST_BUILD
TEST(TestSettings, ATestBuildReadsTheReminderPeriodFromTheEnvironment) {
  setenv(kelvo::kReminderSecondsVariable, "12", 1);
  EXPECT_EQ(kelvo::read_test_settings(), json({{"noTimerReminderSeconds", 12}}));
  // A value that does not parse leaves the key out, just as an unset variable does.
  setenv(kelvo::kReminderSecondsVariable, "soon", 1);
  EXPECT_EQ(kelvo::read_test_settings(), json::object());
  // The environment is shared by the whole process, so the variable must not outlast this test.
  unsetenv(kelvo::kReminderSecondsVariable);
  EXPECT_EQ(kelvo::read_test_settings(), json::object());
}
#endif

TEST_F(Services, TestSettingsAreWhatStartUpRead) {
  EXPECT_EQ(call("get_test_settings"), json::object());
  // The command answers from this stored object, so a change shows at once, and arguments sent
  // along make no difference.
  services.test_settings = {{"noTimerReminderSeconds", 12}};
  EXPECT_EQ(call("get_test_settings", {{"ignored", true}}), json({{"noTimerReminderSeconds", 12}}));
}

}  // namespace
