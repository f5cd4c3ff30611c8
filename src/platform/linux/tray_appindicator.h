// The tray item as a StatusNotifierItem through libayatana-appindicator.
#pragma once

#include "platform/application.h"

#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <map>
#include <string>

namespace kelvo::platform::linux_backend {

class AppIndicatorTray final : public Tray {
 public:
  // on_menu receives the id of the chosen item.
  static std::expected<std::unique_ptr<AppIndicatorTray>, std::string> create(
      const TraySpec& spec, const std::string& icon_dir, std::function<void(const std::string&)> on_menu);
  ~AppIndicatorTray() override;

  std::expected<void, std::string> set_tooltip(const std::string& text) override;
  std::expected<void, std::string> set_title(const std::string& text) override;
  std::expected<void, std::string> set_visible(bool visible) override;
  void set_checked(std::string_view item_id, bool checked) override;

 private:
  AppIndicatorTray() = default;
  GtkWidget* add_item(const MenuItemSpec& spec);
  static void on_activate(GtkMenuItem* item, gpointer self);
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(const std::string&)> on_menu_;
  std::map<std::string, GtkWidget*, std::less<>> items_;  // owned by the menu
};

}  // namespace kelvo::platform::linux_backend
