#include "activity/idle_time.h"

#include <cmath>
#include <limits>

namespace kelvo::activity {

std::uint64_t whole_idle_seconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // 2^64 is exactly representable; anything at or above it saturates.
  constexpr double kLimit = 18446744073709551616.0;
  if (seconds >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace kelvo::activity
