#include "platform/linux/sleep_idle.h"

#include <algorithm>

namespace kelvo::platform {

void SleepIdle::before_sleep(double now, double source_idle) {
  // Adjusted, so that a second sleep without input in between keeps the first.
  last_input_ = now - std::max(0.0, adjust(source_idle, now));
}

void SleepIdle::after_resume(double now) {
  // A resume without a notice before the sleep (the notice came too late or
  // not at all) knows no last input: the source's figure stands.
  slept_input_ = last_input_;
  last_input_.reset();
  resumed_at_ = now;
}

double SleepIdle::adjust(double source_idle, double now) const {
  if (!slept_input_ || !resumed_at_) return source_idle;
  const double awake = now - *resumed_at_;
  if (awake < 0) return source_idle;
  // The source's figure reaching back to the resume means no input since.
  const bool no_input_since_resume = source_idle >= awake;
  if (awake >= kWakeGraceSeconds && !no_input_since_resume) return source_idle;
  return std::max(source_idle, now - *slept_input_);
}

}  // namespace kelvo::platform
