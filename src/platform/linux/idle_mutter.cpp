#include "platform/linux/idle_mutter.h"

#include <gio/gio.h>

#include <memory>

namespace kelvo::platform {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

constexpr int kCallTimeoutMs = 1000;

}  // namespace

std::optional<double> mutter_idle_seconds() {
  GError* raw_error = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!bus) return std::nullopt;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
      "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      &raw_error));
  error.reset(raw_error);
  if (!reply) return std::nullopt;
  guint64 milliseconds = 0;
  g_variant_get(reply.get(), "(t)", &milliseconds);
  return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace kelvo::platform
