/*
 * Turns an environment variable into an optional entry of a JSON object. Text that does not parse
 * is left out without an error.
 */
#include "agent/test_settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kelvo {

std::optional<int> seconds_setting(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  int value = 0;
  const auto [rest, error] = std::from_chars(text, end, value);
  // "90" gives 90. "90s" stops before end, and an empty text or a number too big for int sets
  // error.
  if (error != std::errc() || rest != end || value < 1 || value > 86'400) return std::nullopt;
  return value;
}

nlohmann::json read_test_settings() {
  nlohmann::json settings = nlohmann::json::object();
#ifdef KELVO_TEST_BUILD
  if (auto seconds = seconds_setting(std::getenv(kReminderSecondsVariable)))
    settings["noTimerReminderSeconds"] = *seconds;
#endif
  return settings;
}

}  // namespace kelvo
