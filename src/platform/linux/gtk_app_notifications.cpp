// Desktop notifications through the session's notification server. A
// notification may carry buttons; pressing one activates the application's
// action of that name, exactly as `gapplication action` does, so a button
// reaches the page by the same way as the desktop's actions. Servers that
// show no buttons get the notification without them.
#include "platform/linux/gtk_app.h"
#include "shell/glib_ptr.h"

#include <libnotify/notify.h>

#include <algorithm>

namespace kelvo::platform::linux_backend {
namespace {

bool server_shows_actions() {
  GList* caps = notify_get_server_caps();
  const bool found = g_list_find_custom(caps, "actions", reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
  g_list_free_full(caps, g_free);
  return found;
}

}  // namespace

bool GtkApp::notifications_available() {
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
  const bool ok = notify_get_server_info(&name, &vendor, &version, &spec);
  g_free(name), g_free(vendor), g_free(version), g_free(spec);
  return ok;
}

std::expected<void, std::string> GtkApp::notify(const std::string& title, const std::string& body,
                                                std::span<const NotificationAction> actions) {
  // The icon by name (installed under the application id, as the desktop file
  // is) and as pixels, for servers that find no installed icon.
  GObjectPtr<NotifyNotification> n(notify_notification_new(title.c_str(), body.c_str(), context_.identifier.c_str()));
  notify_notification_set_hint_string(n.get(), "desktop-entry", context_.identifier.c_str());
  const auto& rgba = context_.default_icon_rgba;
  if (constexpr int side = 32; rgba.size() == std::size_t{side} * side * 4) {
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4,
                                                        nullptr, nullptr));
    notify_notification_set_image_from_pixbuf(n.get(), icon.get());
  }
  // Only actions this application has become buttons.
  const auto own = [this](const NotificationAction& a) {
    return g_action_map_lookup_action(G_ACTION_MAP(gtk_app_), a.action.c_str()) != nullptr;
  };
  const bool buttons = std::ranges::any_of(actions, own) && server_shows_actions();
  if (buttons) {
    for (const auto& a : actions)
      if (own(a)) notify_notification_add_action(n.get(), a.action.c_str(), a.label.c_str(), on_notification_action, this, nullptr);
  }
  GError* raw = nullptr;
  if (!notify_notification_show(n.get(), &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(error_text("notification failed", error.get()));
  }
  if (buttons) {
    // A button answers only while its notification lives: kept until the server closes it.
    g_signal_connect(n.get(), "closed", G_CALLBACK(on_notification_closed), this);
    open_notifications_.emplace_back(G_OBJECT(n.release()));
  }
  return {};
}

void GtkApp::on_notification_action(NotifyNotification*, char* action, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  g_action_group_activate_action(G_ACTION_GROUP(self->gtk_app_), action, nullptr);
}

void GtkApp::on_notification_closed(NotifyNotification* n, gpointer data) {
  auto& open = static_cast<GtkApp*>(data)->open_notifications_;
  // Released from the loop, not from inside the notification's own signal.
  const auto it = std::ranges::find(open, G_OBJECT(n), [](const auto& p) { return p.get(); });
  if (it == open.end()) return;
  g_idle_add(
      [](gpointer p) -> gboolean {
        g_object_unref(p);
        return G_SOURCE_REMOVE;
      },
      it->release());
  open.erase(it);
}

}  // namespace kelvo::platform::linux_backend
