// Idle time in a GNOME Wayland session comes from Mutter's idle monitor on
// the session bus. GNOME Shell cannot run here, so a stand-in service on the
// session's real bus answers GetIdletime the way Mutter does.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <thread>

#include "activity/probes.h"
#include "platform/linux/idle_mutter.h"

namespace {

// Serves a fixed idle time over D-Bus from a second thread and checks what the idle code reads
// back. Constructing the monitor blocks until that thread reports whether it owns the bus name, so
// a test may query at once; destroying it stops the thread's main loop and joins it. The fixture
// makes the process look like a Wayland session and puts the variable back afterwards. One test
// has the monitor on the bus, the other has neither a monitor nor a reachable compositor.
constexpr const char* kIntrospection =
    "<node><interface name='org.gnome.Mutter.IdleMonitor'>"
    "<method name='GetIdletime'><arg type='t' name='idletime' direction='out'/></method>"
    "</interface></node>";

// Owns org.gnome.Mutter.IdleMonitor on its own connection and thread for
// its lifetime, answering with a fixed idle time in milliseconds.
class FakeIdleMonitor {
 public:
  explicit FakeIdleMonitor(guint64 idle_ms) : idle_ms_(idle_ms) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { serve(ready); });
    // serve() sets context_ and loop_ before it fulfils the promise, so once this wait ends the
    // destructor can use both.
    owned_ = started.get();
  }
  ~FakeIdleMonitor() {
    // The quit is queued on the service thread's context. Called directly, it would be lost if
    // that thread had fulfilled the promise but not yet entered g_main_loop_run. Returning 0 makes
    // the queued call run once.
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return 0; },
                          loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer self) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(t)", static_cast<FakeIdleMonitor*>(self)->idle_ms_));
  }

  void serve(std::promise<bool>& ready) {
    context_ = g_main_context_new();
    // GDBus delivers method calls to the context that is thread-default when the object is
    // registered, so this must come first; otherwise on_call would wait on the global context,
    // which this thread does not run.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // A private connection, unlike the process-wide one from g_bus_get_sync, can be closed at the
    // end without cutting off other users.
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr) : nullptr;
    g_free(address);
    bool owned = false;
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      // Registered before the name is requested, so whoever sees the name owned also finds the
      // method.
      g_dbus_connection_register_object(bus, "/org/gnome/Mutter/IdleMonitor/Core", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.gnome.Mutter.IdleMonitor", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned = result == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    // Reached with false too when the bus or the name is not to be had; without it the constructor
    // would wait forever.
    ready.set_value(owned);
    g_main_loop_run(loop_);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  guint64 idle_ms_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  bool owned_ = false;
};

class WaylandSession : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = getenv("XDG_SESSION_TYPE")) old_ = old;
    setenv("XDG_SESSION_TYPE", "wayland", 1);
  }
  void TearDown() override { old_ ? setenv("XDG_SESSION_TYPE", old_->c_str(), 1) : unsetenv("XDG_SESSION_TYPE"); }
  std::optional<std::string> old_;
};

TEST_F(WaylandSession, IdleTimeComesFromTheIdleMonitor) {
  FakeIdleMonitor monitor(90600);
  ASSERT_TRUE(monitor.owned());
  EXPECT_DOUBLE_EQ(kelvo::platform::mutter_idle_seconds().value_or(-1), 90.6);

  auto backend = kelvo::platform::make_activity_probe();
  kelvo::activity::Probes probes(*backend);
  // The whole-second figure drops the fraction: 90600 ms is 90.6 s and reads as 90, not 91.
  EXPECT_EQ(probes.system_idle_seconds(), 90u);
}

// The session's Xvfb answers, but in a Wayland session X11 sees only input
// to X clients: without a compositor offering an idle source the probe must
// not fall back to it.
TEST_F(WaylandSession, WithoutAnyIdleSourceTheIdleTimeIsUnavailable) {
  const char* old_display = getenv("WAYLAND_DISPLAY");
  const std::optional<std::string> saved = old_display ? std::optional<std::string>(old_display) : std::nullopt;
  setenv("WAYLAND_DISPLAY", "kelvo-no-such-compositor", 1);
  EXPECT_EQ(kelvo::platform::mutter_idle_seconds(), std::nullopt);
  auto backend = kelvo::platform::make_activity_probe();
  EXPECT_EQ(backend->idle_seconds(), std::nullopt);
  kelvo::activity::Probes probes(*backend);
  EXPECT_EQ(probes.known_idle_seconds(), std::nullopt);
  EXPECT_EQ(probes.system_idle_seconds(), 0u) << "unknown reads as 0, which stops nothing";
  saved ? setenv("WAYLAND_DISPLAY", saved->c_str(), 1) : unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
