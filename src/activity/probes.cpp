#include "activity/probes.h"

#include "activity/app_name.h"
#include "activity/idle_time.h"

namespace kelvo::activity {

Probes::Probes(platform::ActivityProbe& probe) : probe_(probe) {}

std::uint64_t Probes::system_idle_seconds() { return known_idle_seconds().value_or(0); }

std::optional<std::uint64_t> Probes::known_idle_seconds() {
  const auto seconds = probe_.idle_seconds();
  if (!seconds) return std::nullopt;
  return whole_idle_seconds(*seconds);
}

std::optional<std::string> Probes::foreground_app_name() {
  const auto raw = probe_.foreground_process_name();
  if (!raw) return std::nullopt;
  return app_name_from_raw(*raw);
}

std::string Probes::platform_name() { return KELVO_PLATFORM_NAME; }

}  // namespace kelvo::activity
