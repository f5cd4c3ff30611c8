/*
 * Runs one callback before system sleep and another after waking, driven by logind's
 * PrepareForSleep signal. While the machine is awake a delay inhibitor is held as an open file
 * descriptor; closing it once the first callback returns lets the sleep proceed, and waking takes
 * a new one. Both callbacks are called without a check, so neither may be empty.
 */
#include "platform/linux/logind_sleep.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace kelvo::platform {

struct LogindSleep::State {
  std::function<void()> before, after;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  int inhibitor = -1;

  void release_inhibitor() {
    if (inhibitor >= 0) close(inhibitor);
    inhibitor = -1;
  }

  // Blocks for up to a second. On failure inhibitor stays -1: the signal still arrives, but the
  // sleep does not wait for the callback.
  void take_inhibitor() {
    release_inhibitor();
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", "Kelvo Time", "Noting the last input before sleep", "delay"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &fds, nullptr, nullptr);
    if (reply && fds) {
      gint32 index = -1;
      g_variant_get(reply, "(h)", &index);
      // The list hands out a duplicate, so this descriptor stays open after the list is freed and
      // must be closed by release_inhibitor.
      inhibitor = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (reply) g_variant_unref(reply);
    if (fds) g_object_unref(fds);
  }
};

namespace {

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
  auto& s = *static_cast<LogindSleep::State*>(data);
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  if (sleeping) {
    s.before();
    s.release_inhibitor();  // lets the sleep go on
  } else {
    s.after();
    // The old descriptor was closed before the sleep, so the next one needs a fresh inhibitor.
    s.take_inhibitor();
  }
}

}  // namespace

LogindSleep::LogindSleep(std::function<void()> before, std::function<void()> after)
    : state_(std::make_unique<State>()) {
  state_->before = std::move(before);
  state_->after = std::move(after);
  state_->bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!state_->bus) return;
  state_->subscription = g_dbus_connection_signal_subscribe(
      state_->bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, state_.get(), nullptr);
  state_->take_inhibitor();
}

LogindSleep::~LogindSleep() {
  // Unsubscribed before state_ goes away, since the subscription holds a bare pointer to it.
  if (state_->bus && state_->subscription) g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
  state_->release_inhibitor();
  if (state_->bus) g_object_unref(state_->bus);
}

}  // namespace kelvo::platform
