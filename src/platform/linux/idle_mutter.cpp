#include "platform/linux/idle_mutter.h"

#include <gio/gio.h>

#include "shell/glib_ptr.h"

namespace kelvo::platform {
namespace {

constexpr int kCallTimeoutMs = 1000;

}  // namespace

std::optional<double> mutter_idle_seconds() {
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus) return std::nullopt;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
      "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      &raw_error));
  // Takes over the second call's error so that it is freed on return.
  error.reset(raw_error);
  if (!reply) return std::nullopt;
  guint64 milliseconds = 0;
  g_variant_get(reply.get(), "(t)", &milliseconds);
  // Mutter counts in milliseconds: 1500 becomes 1.5.
  return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace kelvo::platform
