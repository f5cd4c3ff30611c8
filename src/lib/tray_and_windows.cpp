/*
 * Creates the tray item with a two-entry menu and answers menu, tray, window and run events. The
 * main window is looked up by its label on each use, so no state is kept here. Closing hides a
 * window, and the tray click, the "show" entry and a reopen event bring the main one back.
 */
#include "lib/tray_and_windows.h"

namespace kelvo {

std::expected<void, std::string> setup_tray(platform::Application& app, std::span<const std::uint8_t> icon_rgba) {
  if (icon_rgba.empty()) return std::unexpected(std::string("missing tray icon"));
  platform::TraySpec spec{
      .id = kTrayId,
      .icon_rgba = icon_rgba,
      .icon_size = 32,
      .tooltip = "Kelvo Time",
      .title = "Kelvo Time",
      .menu = {{"show", "Open Kelvo Time"}, {"quit", "Quit Kelvo Time"}},
  };
  auto tray = app.create_tray(spec);
  if (!tray) return std::unexpected(tray.error());
  return {};
}

void show_main_window(platform::Application& app) {
  auto* window = app.find_window(kMainWindow);
  if (!window) return;
  // A closed window is hidden and a hidden one may also be minimised, so both are undone before
  // focus is asked for.
  window->show();
  window->unminimize();
  window->focus();
}

void handle_menu_event(platform::Application& app, const std::string& id) {
  if (id == "show") show_main_window(app);
  else if (id == "quit") app.exit(0);
}

void handle_tray_event(platform::Application& app, const platform::TrayEvent& event) {
  // Acting on the release alone makes one click, a press and a release, show the window once.
  if (event.kind == platform::TrayEventKind::click && event.button == platform::MouseButton::left &&
      event.state == platform::ButtonState::up)
    show_main_window(app);
}

bool handle_window_event(platform::Application&, platform::Window& window, platform::WindowEventKind kind) {
  if (kind != platform::WindowEventKind::close_requested) return false;
  window.hide();
  return true;  // the close is cancelled: windows only ever hide
}

void handle_run_event(platform::Application& app, platform::RunEventKind kind) {
  if (kind == platform::RunEventKind::reopen) show_main_window(app);
}

std::expected<void, std::string> set_tray_tooltip(platform::Application& app, const std::string& text) {
  auto* tray = app.tray_by_id(kTrayId);
  if (!tray) return {};
  // A failed tooltip ends the call, so the title keeps its old text.
  if (auto done = tray->set_tooltip(text); !done) return done;
  return tray->set_title(text);
}

}  // namespace kelvo
