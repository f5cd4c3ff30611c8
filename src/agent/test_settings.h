// Settings that only test builds take, from the environment at start: they
// shorten the agent's long waits so the end-to-end suites can see them end.
// Other builds never read them.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace kelvo {

// KELVO_TEST_REMINDER_SECONDS: the active stretch before the no-timer reminder.
inline constexpr const char* kReminderSecondsVariable = "KELVO_TEST_REMINDER_SECONDS";

// A whole number of seconds from 1 to one day; anything else is no setting.
std::optional<int> seconds_setting(const char* text);

// What the page gets from get_test_settings: {"noTimerReminderSeconds": N} or {}.
nlohmann::json read_test_settings();

}  // namespace kelvo
