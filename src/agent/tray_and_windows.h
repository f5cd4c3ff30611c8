// The tray item with its menu, and how the agent answers menu, tray,
// window and run events: every road leads to showing the main window, and a
// close request only hides a window. Without a tray host on the desktop the
// main window stays reachable instead: shown at start, in the taskbar, and a
// close request minimises it.
#pragma once

#include "platform/application.h"

#include <expected>
#include <span>
#include <string>

namespace kelvo {

inline constexpr const char* kTrayId = "main";
inline constexpr const char* kMainWindow = "main";
// The check item "Start at login", between the two others.
inline constexpr const char* kStartAtLoginItem = "start-at-login";

std::expected<void, std::string> setup_tray(platform::Application& app, std::span<const std::uint8_t> icon_rgba,
                                            bool starts_at_login);

// Shows, unminimises and focuses the window "main"; never fails.
void show_main_window(platform::Application& app);

void handle_menu_event(platform::Application& app, const std::string& id);
void handle_tray_event(platform::Application& app, const platform::TrayEvent& event);
bool handle_window_event(platform::Application& app, platform::Window& window, platform::WindowEventKind kind);
void handle_tray_host_changed(platform::Application& app, bool present);

// End of set-up: hides the main window into the tray, or, with no tray host,
// leaves it on screen with a taskbar entry (minimised when started in the
// background, as at login).
void place_main_window_at_start(platform::Application& app);
void handle_run_event(platform::Application& app, platform::RunEventKind kind);

// Sets tooltip, then title, of the tray "main"; success when there is none.
std::expected<void, std::string> set_tray_tooltip(platform::Application& app, const std::string& text);

}  // namespace kelvo
