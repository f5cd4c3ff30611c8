#include "platform/linux/gtk_app.h"
#include "platform/linux/tray_appindicator.h"

#include <filesystem>

namespace kelvo::platform::linux_backend {

std::expected<Tray*, std::string> GtkApp::create_tray(const TraySpec& spec) {
  const auto icon_dir = (std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "icons").string();
  auto tray = AppIndicatorTray::create(spec, icon_dir, [this](const std::string& id) {
    if (hooks_.menu_event) hooks_.menu_event(*this, id);
  });
  if (!tray) return std::unexpected(tray.error());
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

}  // namespace kelvo::platform::linux_backend
