#include "platform/linux/session_lock.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvo::platform {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 1000;

struct ScreenSaver {
  const char* name;
  const char* path;
  const char* interface;
};

// Each answers GetActive and signals ActiveChanged(b). KDE emits on
// /ScreenSaver as well; the signal is taken from any path of the name.
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver", "org.mate.ScreenSaver"},
};

GVariant* logind_call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* args,
               const char* reply_type) {
  // Never start a service by asking it: a session without it has no lock to tell.
  return g_dbus_connection_call_sync(bus, kLogind, path, interface, method, args, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
}

std::string object_path_of(GVariant* reply) {
  if (!reply) return {};
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string result = path ? path : "";
  g_variant_unref(reply);
  return result;
}

// The agent's own session: the one its process belongs to; else the one it
// was started in; else logind's pick for the caller (its display session,
// for a program started outside any session).
std::string own_session_path(GDBusConnection* system) {
  constexpr const char* manager = "org.freedesktop.login1.Manager";
  auto path = object_path_of(logind_call(system, "/org/freedesktop/login1", manager, "GetSessionByPID",
                                  g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)"));
  if (!path.empty()) return path;
  if (const char* id = getenv("XDG_SESSION_ID"); id && *id) {
    path = object_path_of(
        logind_call(system, "/org/freedesktop/login1", manager, "GetSession", g_variant_new("(s)", id), "(o)"));
    if (!path.empty()) return path;
  }
  return object_path_of(
      logind_call(system, "/org/freedesktop/login1", manager, "GetSession", g_variant_new("(s)", "auto"), "(o)"));
}

std::optional<bool> read_locked_hint(GDBusConnection* system, const std::string& session) {
  GVariant* reply = logind_call(system, session.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kSessionInterface, "LockedHint"), "(v)");
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> locked;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) locked = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

}  // namespace

struct SessionLock::State {
  // One place that can say locked or not, and what it said last.
  struct Source {
    State* owner = nullptr;
    const ScreenSaver* saver = nullptr;  // none: logind
    bool locked = false;
    guint name_watch = 0;
    guint subscription = 0;
  };

  std::function<void()> on_lock, on_unlock;
  bool locked = false;
  GDBusConnection* system = nullptr;
  GDBusConnection* session = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  std::string session_path;
  std::vector<std::unique_ptr<Source>> sources;

  void report(Source& source, bool now_locked) {
    if (source.locked == now_locked) return;
    source.locked = now_locked;
    // The latest change wins: a source that stays locked after another
    // unlocked (a lock screen gone without a word) must not hold the session.
    if (locked == now_locked) return;
    locked = now_locked;
    locked ? on_lock() : on_unlock();
  }

  void watch_logind();
  void watch_screen_saver(const ScreenSaver& saver);
};

namespace {

using Source = SessionLock::State::Source;

void on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  auto& source = *static_cast<Source*>(data);
  auto& state = *source.owner;
  GVariant* changed = nullptr;
  const gchar** invalidated = nullptr;
  // The interface is the session's: the subscription matches on it.
  g_variant_get(parameters, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
  std::optional<bool> locked;
  if (gboolean value = FALSE; g_variant_lookup(changed, "LockedHint", "b", &value)) {
    locked = value;
  } else if (invalidated && g_strv_contains(invalidated, "LockedHint")) {
    locked = read_locked_hint(state.system, state.session_path);
  }
  g_variant_unref(changed);
  g_free(invalidated);
  if (locked) state.report(source, *locked);
}

void on_active_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  auto& source = *static_cast<Source*>(data);
  source.owner->report(source, active);
}

void on_get_active(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // Cancelled: the watch is gone, and `data` with it.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled || !reply) return;
  gboolean active = FALSE;
  g_variant_get(reply, "(b)", &active);
  g_variant_unref(reply);
  auto& source = *static_cast<Source*>(data);
  source.owner->report(source, active);
}

void on_saver_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto& source = *static_cast<Source*>(data);
  g_dbus_connection_call(bus, source.saver->name, source.saver->path, source.saver->interface, "GetActive", nullptr,
                         G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                         source.owner->cancellable, on_get_active, data);
}

void on_saver_vanished(GDBusConnection*, const gchar*, gpointer data) {
  // A screen saver that quit (or crashed) locks nothing any more.
  auto& source = *static_cast<Source*>(data);
  source.owner->report(source, false);
}

}  // namespace

void SessionLock::State::watch_logind() {
  if (!system) return;
  session_path = own_session_path(system);
  if (session_path.empty()) return;
  auto source = std::make_unique<Source>();
  source->owner = this;
  // Subscribed before the first reading, so no change falls between the two.
  source->subscription = g_dbus_connection_signal_subscribe(
      system, kLogind, "org.freedesktop.DBus.Properties", "PropertiesChanged", session_path.c_str(),
      kSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE, on_session_properties, source.get(), nullptr);
  const auto locked = read_locked_hint(system, session_path);
  if (!locked) {
    g_dbus_connection_signal_unsubscribe(system, source->subscription);
    return;
  }
  auto& added = *sources.emplace_back(std::move(source));
  report(added, *locked);
}

void SessionLock::State::watch_screen_saver(const ScreenSaver& saver) {
  auto& source = *sources.emplace_back(std::make_unique<Source>());
  source.owner = this;
  source.saver = &saver;
  source.subscription =
      g_dbus_connection_signal_subscribe(session, saver.name, saver.interface, "ActiveChanged", nullptr, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_active_changed, &source, nullptr);
  // The screen saver's state is read whenever it appears, at start included.
  source.name_watch = g_bus_watch_name_on_connection(session, saver.name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     on_saver_appeared, on_saver_vanished, &source, nullptr);
}

SessionLock::SessionLock(std::function<void()> on_lock, std::function<void()> on_unlock)
    : state_(std::make_unique<State>()) {
  state_->on_lock = std::move(on_lock);
  state_->on_unlock = std::move(on_unlock);
  state_->system = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  state_->session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (state_->session) {
    for (const auto& saver : kScreenSavers) state_->watch_screen_saver(saver);
  }
  state_->watch_logind();
}

SessionLock::~SessionLock() {
  g_cancellable_cancel(state_->cancellable);
  for (const auto& source : state_->sources) {
    if (source->name_watch) g_bus_unwatch_name(source->name_watch);
    auto* bus = source->saver ? state_->session : state_->system;
    if (source->subscription) g_dbus_connection_signal_unsubscribe(bus, source->subscription);
  }
  g_object_unref(state_->cancellable);
  if (state_->session) g_object_unref(state_->session);
  if (state_->system) g_object_unref(state_->system);
}

}  // namespace kelvo::platform
