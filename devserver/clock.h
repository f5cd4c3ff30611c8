// Wall-clock helpers: Unix time, the ISO 8601 UTC form with milliseconds and the HTTP date.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace kelvo::devserver {

inline std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

inline std::int64_t now_s() { return now_ms() / 1000; }

inline std::string iso8601(std::int64_t unix_ms) {
  std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(unix_ms % 1000));
  return out;
}

// The HTTP date form (IMF-fixdate), as in a Date header: "Sun, 06 Nov 1994 08:49:37 GMT".
inline std::string http_date(std::int64_t unix_ms) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

// Start of the current UTC day, in milliseconds; "today" is a UTC day here.
inline std::int64_t utc_day_start_ms(std::int64_t unix_ms) {
  constexpr std::int64_t day = 86'400'000;
  return unix_ms - unix_ms % day;
}

}  // namespace kelvo::devserver
