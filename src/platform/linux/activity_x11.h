// Readings of an X11 session; nullopt when the display cannot tell.
#pragma once

#include <optional>
#include <string>

namespace kelvo::platform {

// Seconds since the last input the X server saw (MIT-SCREEN-SAVER).
std::optional<double> x11_idle_seconds();
// The raw process name of the active window's owner (EWMH).
std::optional<std::string> x11_front_process_name();
// A Wayland session, where X11 (Xwayland) sees only its own clients.
bool wayland_session();

}  // namespace kelvo::platform
