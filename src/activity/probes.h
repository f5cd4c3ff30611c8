// The three read-only probes behind get_system_idle_seconds,
// get_foreground_app_name and get_platform. None of them fails: what cannot
// be measured reads as 0 or as no name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/activity_probe.h"

namespace kelvo::activity {

class Probes {
 public:
  explicit Probes(platform::ActivityProbe& probe);

  std::uint64_t system_idle_seconds();
  // 1 to 128 code points, or nullopt.
  std::optional<std::string> foreground_app_name();
  // The build's platform; reporting another OS to the ERP would be false.
  static std::string platform_name();

 private:
  platform::ActivityProbe& probe_;
};

}  // namespace kelvo::activity
