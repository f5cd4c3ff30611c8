#pragma once

#include <cstdint>

namespace kelvo::activity {

// Whole seconds from the system's reading: truncated toward zero, negative,
// NaN and infinite values as 0, values beyond the range as the maximum.
std::uint64_t whole_idle_seconds(double seconds);

}  // namespace kelvo::activity
