// The activity probe of a Linux session, for tests that drive its clock.
#pragma once

#include <functional>
#include <memory>

#include "platform/activity_probe.h"

namespace kelvo::platform {

// `now`: seconds on a clock that runs through sleep (CLOCK_BOOTTIME).
std::unique_ptr<ActivityProbe> make_linux_activity_probe(std::function<double()> now);

}  // namespace kelvo::platform
