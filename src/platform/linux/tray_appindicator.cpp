#include "platform/linux/tray_appindicator.h"

#include "shell/glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

namespace kelvo::platform::linux_backend {
namespace {

// The indicator takes icons only as PNG files.
std::expected<std::string, std::string> write_icon(const TraySpec& spec, const std::string& dir) {
  const auto bytes = static_cast<std::size_t>(spec.icon_size) * spec.icon_size * 4;
  if (spec.icon_rgba.size() != bytes) return std::unexpected(std::string("missing tray icon"));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create the icon folder " + dir + ": " + ec.message());
  const auto path = (std::filesystem::path(dir) / (spec.id + "-tray.png")).string();
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(spec.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         spec.icon_size, spec.icon_size, spec.icon_size * 4,
                                                         nullptr, nullptr));
  GError* raw = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &raw, nullptr)) {
    GErrorPtr error(raw);
    return std::unexpected(error_text("cannot write the tray icon", error.get()));
  }
  return path;
}

}  // namespace

std::expected<std::unique_ptr<AppIndicatorTray>, std::string> AppIndicatorTray::create(
    const TraySpec& spec, const std::string& icon_dir, std::function<void(const std::string&)> on_menu) {
  auto icon = write_icon(spec, icon_dir);
  if (!icon) return std::unexpected(icon.error());
  std::unique_ptr<AppIndicatorTray> tray(new AppIndicatorTray());
  tray->on_menu_ = std::move(on_menu);
  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  GtkWidget* first = nullptr;
  for (const auto& item_spec : spec.menu) {
    GtkWidget* item = tray->add_item(item_spec);
    if (!first && item_spec.kind == MenuItemKind::normal) first = item;
  }
  tray->indicator_ = app_indicator_new(spec.id.c_str(), icon->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator_) return std::unexpected(std::string("the tray item could not be created"));
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  // A middle click on the item stands in for the left click, which the protocol does not deliver.
  if (first) app_indicator_set_secondary_activate_target(tray->indicator_, first);
  app_indicator_set_title(tray->indicator_, spec.tooltip.c_str());
  app_indicator_set_label(tray->indicator_, spec.title.c_str(), spec.title.c_str());
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

GtkWidget* AppIndicatorTray::add_item(const MenuItemSpec& spec) {
  GtkWidget* item = nullptr;
  if (spec.kind == MenuItemKind::separator) item = gtk_separator_menu_item_new();
  else if (spec.kind == MenuItemKind::check) item = gtk_check_menu_item_new_with_label(spec.text.c_str());
  else item = gtk_menu_item_new_with_label(spec.text.c_str());
  if (spec.kind == MenuItemKind::check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), spec.checked);
  if (spec.kind != MenuItemKind::separator) {
    g_object_set_data_full(G_OBJECT(item), "kelvo-id", g_strdup(spec.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
    items_[spec.id] = item;
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  gtk_widget_show(item);
  return item;
}

void AppIndicatorTray::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<AppIndicatorTray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kelvo-id"));
  if (tray->on_menu_ && id) tray->on_menu_(id);
}

void AppIndicatorTray::set_checked(std::string_view item_id, bool checked) {
  const auto it = items_.find(item_id);
  if (it == items_.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return;
  // Setting the state activates the item in GTK: that is no choice of the user's.
  g_signal_handlers_block_by_func(it->second, reinterpret_cast<gpointer>(on_activate), this);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  g_signal_handlers_unblock_by_func(it->second, reinterpret_cast<gpointer>(on_activate), this);
}

AppIndicatorTray::~AppIndicatorTray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

std::expected<void, std::string> AppIndicatorTray::set_tooltip(const std::string& text) {
  app_indicator_set_title(indicator_, text.c_str());
  return {};
}

std::expected<void, std::string> AppIndicatorTray::set_title(const std::string& text) {
  app_indicator_set_label(indicator_, text.c_str(), text.c_str());
  return {};
}

std::expected<void, std::string> AppIndicatorTray::set_visible(bool visible) {
  app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return {};
}

}  // namespace kelvo::platform::linux_backend
