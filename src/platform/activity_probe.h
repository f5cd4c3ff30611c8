// What the system can tell about the user's activity. Both readings block
// only briefly (a round trip to the display server or the session bus).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kelvo::platform {

class ActivityProbe {
 public:
  virtual ~ActivityProbe() = default;
  // Seconds since the last input event of the session, time asleep
  // included; nullopt when the system cannot tell (no source that can be
  // trusted), never a guess.
  virtual std::optional<double> idle_seconds() = 0;
  // Which source the last idle reading came from, for diagnostics.
  virtual std::string idle_source() const { return "unknown"; }
  // The raw process name of the application in front, as the system gives
  // it (not checked for UTF-8, not trimmed); nullopt when unknown.
  virtual std::optional<std::string> foreground_process_name() = 0;
};

// The session's probe, its sources chosen at run time by what the desktop
// offers (GNOME's idle monitor, Wayland idle notifications, X11).
std::unique_ptr<ActivityProbe> make_activity_probe();

}  // namespace kelvo::platform
