#include "agent/tray_and_windows.h"

namespace kelvo {

std::expected<void, std::string> setup_tray(platform::Application& app, std::span<const std::uint8_t> icon_rgba,
                                            bool starts_at_login) {
  if (icon_rgba.empty()) return std::unexpected(std::string("missing tray icon"));
  using platform::MenuItemKind;
  platform::TraySpec spec{
      .id = kTrayId,
      .icon_rgba = icon_rgba,
      .icon_size = 32,
      .tooltip = "Kelvo Time",
      .title = "Kelvo Time",
      .menu = {{"show", "Open Kelvo Time"},
               {"", "", MenuItemKind::separator},
               {kStartAtLoginItem, "Start at login", MenuItemKind::check, starts_at_login},
               {"", "", MenuItemKind::separator},
               {"quit", "Quit Kelvo Time"}},
  };
  auto tray = app.create_tray(spec);
  if (!tray) return std::unexpected(tray.error());
  return {};
}

void show_main_window(platform::Application& app) {
  auto* window = app.find_window(kMainWindow);
  if (!window) return;
  window->show();
  window->unminimize();
  window->focus();
}

void handle_menu_event(platform::Application& app, const std::string& id) {
  if (id == "show") show_main_window(app);
  else if (id == "quit") app.exit(0);
}

void handle_tray_event(platform::Application& app, const platform::TrayEvent& event) {
  if (event.kind == platform::TrayEventKind::click && event.button == platform::MouseButton::left &&
      event.state == platform::ButtonState::up)
    show_main_window(app);
}

void place_main_window_at_start(platform::Application& app) {
  auto* main = app.find_window(kMainWindow);
  if (!main) return;
  if (app.tray_host_present()) return main->hide();
  // No one shows the tray item: the window is the only way in.
  main->set_skip_taskbar(false);
  // At login the user is busy with other things: into the taskbar, not on top of them.
  if (app.started_in_background()) main->show_minimized();
}

bool handle_window_event(platform::Application& app, platform::Window& window, platform::WindowEventKind kind) {
  if (kind != platform::WindowEventKind::close_requested) return false;
  // A hidden main window without a tray host could not be found again.
  if (window.label() == kMainWindow && !app.tray_host_present()) window.minimize();
  else window.hide();
  return true;  // the close is cancelled: windows never close
}

void handle_tray_host_changed(platform::Application& app, bool present) {
  auto* main = app.find_window(kMainWindow);
  if (!main) return;
  // With a host the window leaves the taskbar, as configured for the tray.
  main->set_skip_taskbar(present);
  // Out of the taskbar a minimised window could not be found again: the tray has it now.
  if (present && main->is_visible() && main->is_minimized()) return main->hide();
  if (present || main->is_visible()) return;
  // The tray went away under a hidden window: put it in the taskbar, not in the user's face.
  main->show_minimized();
}

void handle_run_event(platform::Application& app, platform::RunEventKind kind) {
  if (kind == platform::RunEventKind::reopen) show_main_window(app);
}

std::expected<void, std::string> set_tray_tooltip(platform::Application& app, const std::string& text) {
  auto* tray = app.tray_by_id(kTrayId);
  if (!tray) return {};
  if (auto done = tray->set_tooltip(text); !done) return done;
  return tray->set_title(text);
}

}  // namespace kelvo
