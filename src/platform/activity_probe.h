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
  // Seconds since the last input event of the session; nullopt when the
  // system cannot tell.
  virtual std::optional<double> idle_seconds() = 0;
  // The raw process name of the application in front, as the system gives
  // it (not checked for UTF-8, not trimmed); nullopt when unknown.
  virtual std::optional<std::string> foreground_process_name() = 0;
};

// X11 (XScreenSaver and EWMH), with GNOME's idle monitor for Wayland sessions.
std::unique_ptr<ActivityProbe> make_activity_probe();

}  // namespace kelvo::platform
