#include "platform/linux/lock_idle.h"

#include <algorithm>

namespace kelvo::platform {

void LockIdle::locked(double now, std::optional<double> source_idle) {
  if (last_input_) return;
  // Adjusted, so that a lock soon after an unlock without input between
  // reaches back to the unlock, not to what the devices last saw.
  last_input_ = now - std::max(0.0, adjust(source_idle, now).value_or(0.0));
}

void LockIdle::unlocked(double now) {
  if (!last_input_) return;
  last_input_.reset();
  unlocked_at_ = now;
}

std::optional<double> LockIdle::adjust(std::optional<double> source_idle, double now) const {
  // Whatever the source says: input on the lock screen is no work, and a
  // reading from before the last unlock is older than that input.
  if (last_input_) return std::max(0.0, now - *last_input_);
  if (!source_idle || !unlocked_at_) return source_idle;
  const double since_unlock = now - *unlocked_at_;
  // A clock that went back knows nothing about the unlock.
  if (since_unlock < 0) return source_idle;
  return std::min(*source_idle, since_unlock);
}

}  // namespace kelvo::platform
