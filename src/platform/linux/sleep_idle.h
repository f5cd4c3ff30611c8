// Time asleep counts as idle. Idle sources count on clocks that stop while
// the machine sleeps, so the probe notes the last input before each sleep
// (told by the system just before it sleeps) and, after the resume, reports
// the time since that input, sleep included. Times are seconds on a clock
// that keeps running through sleep (CLOCK_BOOTTIME).
#pragma once

#include <optional>

namespace kelvo::platform {

// Input in the first minute after a resume is taken as waking the machine
// (a key to wake it, the password of the lock screen), not as a return to
// work: the first idle checks after a night asleep still see the night.
inline constexpr double kWakeGraceSeconds = 60.0;

class SleepIdle {
 public:
  // Just before the machine sleeps, with the source's idle reading then.
  void before_sleep(double now, double source_idle);
  // Right after it woke up.
  void after_resume(double now);
  // The idle figure for a source reading taken at `now`.
  double adjust(double source_idle, double now) const;

 private:
  std::optional<double> last_input_;    // of the sleep in progress
  std::optional<double> slept_input_;   // of the last finished sleep
  std::optional<double> resumed_at_;
};

}  // namespace kelvo::platform
