#include "platform/linux/tray_host_watch.h"

#include "shell/glib_ptr.h"

namespace kelvo::platform::linux_backend {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
constexpr int kTimeoutMs = 2000;

GVariant* host_property_args() {
  return g_variant_new("(ss)", kWatcherName, kHostProperty);
}

// A watcher alone is not enough: it only relays items to hosts, and a
// watcher without any registered host shows nothing.
bool reply_says_present(GVariant* reply) {
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool present = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return present;
}

bool query_sync(GDBusConnection* bus) {
  // A name without an owner would start a watcher by bus activation, if one
  // were installed: ask without that.
  GVariant* reply = g_dbus_connection_call_sync(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                                                "Get", host_property_args(), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr);
  return reply_says_present(reply);
}

}  // namespace

TrayHostWatch::TrayHostWatch(GDBusConnection* bus, std::function<void(bool)> on_change)
    : bus_(bus), cancellable_(g_cancellable_new()), on_change_(std::move(on_change)) {
  if (!bus_) return;
  g_object_ref(bus_);
  present_ = query_sync(bus_);
  name_watch_ = g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<TrayHostWatch*>(self)->query_async();
      },
      +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<TrayHostWatch*>(self)->update(false); }, this,
      nullptr);
  // Hosts register with the watcher after it appears, and leave it while it stays.
  signal_watch_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
        static_cast<TrayHostWatch*>(self)->query_async();
      },
      this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
  g_cancellable_cancel(cancellable_);
  if (name_watch_) g_bus_unwatch_name(name_watch_);
  if (signal_watch_) g_dbus_connection_signal_unsubscribe(bus_, signal_watch_);
  if (bus_) g_object_unref(bus_);
  g_object_unref(cancellable_);
}

void TrayHostWatch::query_async() {
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get", host_property_args(),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, cancellable_,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // we are gone
        static_cast<TrayHostWatch*>(self)->update(reply_says_present(reply));
      },
      this);
}

void TrayHostWatch::update(bool present) {
  if (present == present_) return;
  present_ = present;
  if (on_change_) on_change_(present);
}

}  // namespace kelvo::platform::linux_backend
