// GNOME's idle monitor on the session bus: the only idle source of a
// GNOME Wayland session, where X11 sees only its own clients' input.
#pragma once

#include <optional>

namespace kelvo::platform {

// Seconds since the last input as Mutter reports it; nullopt when no idle
// monitor answers within a second.
std::optional<double> mutter_idle_seconds();

}  // namespace kelvo::platform
