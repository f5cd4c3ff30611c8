/*
 * Keeps the application's tray icons in trays_, keyed by the id in their spec, and tracks whether
 * anything on the desktop shows them. Menu events and changes of the tray host are passed on
 * through hooks_, when a hook is set.
 */
#include "platform/linux/gtk_app.h"
#include "platform/linux/tray_appindicator.h"

#include <filesystem>

namespace kelvo::platform::linux_backend {

// The tray stays owned by trays_, so the returned pointer is valid until remove_tray or until
// another create_tray with the same id replaces it.
std::expected<Tray*, std::string> GtkApp::create_tray(const TraySpec& spec) {
  const auto icon_dir = (std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "icons").string();
  auto tray = AppIndicatorTray::create(spec, icon_dir, [this](const std::string& id) {
    if (hooks_.menu_event) hooks_.menu_event(*this, id);
  });
  if (!tray) return std::unexpected(tray.error());
  // Taken before the move, which leaves the source pointer null.
  auto* raw = tray->get();
  trays_[spec.id] = std::move(*tray);
  return raw;
}

Tray* GtkApp::tray_by_id(std::string_view id) {
  const auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

void GtkApp::remove_tray(std::string_view id) {
  if (const auto it = trays_.find(id); it != trays_.end()) trays_.erase(it);
}

// Needs a registered application: before that GApplication has no D-Bus connection to hand over.
void GtkApp::watch_tray_host() {
  // The indicator registers its item with a watcher that appears later by
  // itself; the agent only needs to know whether anyone shows it.
  tray_host_ = std::make_unique<TrayHostWatch>(g_application_get_dbus_connection(G_APPLICATION(gtk_app_)),
                                               [this](bool present) {
                                                 if (started_ && hooks_.tray_host_changed)
                                                   hooks_.tray_host_changed(*this, present);
                                               });
}

bool GtkApp::tray_host_present() const { return tray_host_ && tray_host_->present(); }

}  // namespace kelvo::platform::linux_backend
