// The three read-only probes behind get_system_idle_seconds,
// get_foreground_app_name and get_platform. None of them fails: what cannot
// be measured reads as 0 or as no name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/activity_probe.h"

namespace kelvo::activity {

// The answer of a strict idle reading where no source can be trusted; the
// page shows it as it is.
inline constexpr std::string_view kIdleUnavailable = "Idle detection isn't available on this desktop";

class Probes {
 public:
  explicit Probes(platform::ActivityProbe& probe);

  // 0 when the system cannot tell: nothing may stop a timer on a guess.
  std::uint64_t system_idle_seconds();
  // nullopt when the system cannot tell.
  std::optional<std::uint64_t> known_idle_seconds();
  // 1 to 128 code points, or nullopt.
  std::optional<std::string> foreground_app_name();
  // The build's platform; reporting another OS to the ERP would be false.
  static std::string platform_name();

 private:
  platform::ActivityProbe& probe_;
};

}  // namespace kelvo::activity
