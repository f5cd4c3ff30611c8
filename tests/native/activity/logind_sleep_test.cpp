// The probe hears of sleep and of the session's lock from logind: a stand-in
// (python3-dbusmock's logind template) on a private bus given to the probe as
// the system bus. The machine cannot sleep in a test, so the boot-time clock
// the probe reads is moved on by a night between the two notices; the X idle
// counter, like a real one, does not move during that night. A long lock is
// a clock moved on by minutes, with input on the lock screen.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "activity/probes.h"
#include "platform/linux/activity_linux.h"

namespace {

constexpr double kNight = 8 * 3600.0;

double boottime() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Lets the main context handle what has arrived for a while.
void pump(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A private bus with the logind stand-in on it, exported as the system bus.
class LogindStandIn {
 public:
  LogindStandIn() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char address[512] = {}, pid[32] = {};
    if (!out || !fgets(address, sizeof address, out) || !fgets(pid, sizeof pid, out)) return;
    pclose(out);
    address_ = std::string(address, strcspn(address, "\n"));
    daemon_ = static_cast<pid_t>(std::stol(pid));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    mock_ = fork();
    if (mock_ == 0) {
      execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "--template", "logind", nullptr);
      _exit(127);
    }
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    for (int i = 0; i < 100 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~LogindStandIn() {
    if (bus_) g_object_unref(bus_);
    if (mock_ > 0) kill(mock_, SIGTERM), waitpid(mock_, nullptr, 0);
    if (daemon_ > 0) kill(daemon_, SIGTERM);
  }

  bool ready() const {
    if (!bus_) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.login1"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned), g_variant_unref(reply);
    return owned;
  }

  void prepare_for_sleep(bool sleeping) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_boolean(sleeping));
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal",
        g_variant_new("(sssav)", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", &args), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

  // A session of this user on seat0. `by_pid`: logind finds it as the
  // session of any process (the template itself knows no processes).
  void add_session(const char* id, bool by_pid) {
    mock(kManagerPath, "AddSession",
         g_variant_new("(ssusb)", id, "seat0", static_cast<guint32>(getuid()), "user", TRUE));
    if (!by_pid) return;
    const std::string code = std::string("ret = '/org/freedesktop/login1/session/") + id + "'";
    mock(kManagerPath, "AddMethod",
         g_variant_new("(sssss)", "org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o", code.c_str()));
  }

  // What a lock screen does as it locks and unlocks.
  void set_locked_hint(const char* id, bool locked) {
    const std::string path = std::string("/org/freedesktop/login1/session/") + id;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.login1", path.c_str(),
                                                  "org.freedesktop.login1.Session", "SetLockedHint",
                                                  g_variant_new("(b)", locked), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  // Inhibitors as (what, who, why, mode, uid, pid).
  int delay_inhibitors() {
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return -1;
    GVariant* list = g_variant_get_child_value(reply, 0);
    int count = 0;
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
      guint32 uid = 0, pid = 0;
      g_variant_get_child(list, i, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid);
      if (std::string(what) == "sleep" && std::string(mode) == "delay") ++count;
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return count;
  }

 private:
  static constexpr const char* kManagerPath = "/org/freedesktop/login1";

  void mock(const char* path, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.login1", path, "org.freedesktop.DBus.Mock",
                                                  method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
  }

  std::string address_;
  pid_t daemon_ = -1, mock_ = -1;
  GDBusConnection* bus_ = nullptr;
};

TEST(SuspendCountsAsIdle, TheFirstReadingAfterANightHoldsTheNight) {
  LogindStandIn logind;
  ASSERT_TRUE(logind.ready());
  double night = 0;  // how far the probe's boot-time clock is moved on
  auto probe = kelvo::platform::make_linux_activity_probe([&night] { return boottime() + night; });
  kelvo::activity::Probes probes(*probe);
  EXPECT_EQ(logind.delay_inhibitors(), 1) << "the sleep waits for the probe";

  ASSERT_EQ(std::system("xdotool mousemove 20 20"), 0);  // the last input before the sleep
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  logind.prepare_for_sleep(true);
  pump(std::chrono::milliseconds(500));
  night = kNight;
  logind.prepare_for_sleep(false);
  pump(std::chrono::milliseconds(500));

  // No input yet: the night and the time on either side of it.
  const auto first = probes.system_idle_seconds();
  EXPECT_GE(first, static_cast<std::uint64_t>(kNight) + 2);
  EXPECT_LE(first, static_cast<std::uint64_t>(kNight) + 4);

  // The key that wakes the machine does not end that idle stretch.
  ASSERT_EQ(std::system("xdotool mousemove_relative 5 5"), 0);
  EXPECT_GE(probes.system_idle_seconds(), first);
  EXPECT_EQ(logind.delay_inhibitors(), 1) << "taken again after the resume";
}

// Input reaches the X server as it would reach a lock screen that shows the pointer.
void input(const char* how = "mousemove_relative 3 3") {
  ASSERT_EQ(std::system((std::string("xdotool ") + how).c_str()), 0);
}

// A probe whose boot-time clock the test moves on by `shift` seconds.
class LockCountsAsIdle : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logind.ready()); }
  std::unique_ptr<kelvo::platform::ActivityProbe> make_probe() {
    return kelvo::platform::make_linux_activity_probe([this] { return boottime() + shift; });
  }

  LogindStandIn logind;
  double shift = 0;
};

TEST_F(LockCountsAsIdle, TheOwnSessionsLockedHintWinsOverInputAndTheUnlockIsInput) {
  logind.add_session("c1", true);
  auto probe = make_probe();
  kelvo::activity::Probes probes(*probe);

  input("mousemove 40 40");  // the last input before the lock
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  logind.set_locked_hint("c1", true);
  pump(std::chrono::milliseconds(300));
  input();  // on the lock screen
  shift = 600;
  // Ten minutes since the last input before the lock, the input on the lock screen ignored.
  const auto locked = probes.system_idle_seconds();
  EXPECT_GE(locked, 601u);
  EXPECT_LE(locked, 603u);

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  logind.set_locked_hint("c1", false);
  pump(std::chrono::milliseconds(300));
  // Unlocked without touching anything: idle from the unlock, not from the
  // lock screen's input 1.8 s before.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto idle = probe->idle_seconds();
  ASSERT_TRUE(idle.has_value());
  EXPECT_GE(*idle, 1.0);
  EXPECT_LT(*idle, 1.7);
}

TEST_F(LockCountsAsIdle, ASessionLockedAtStartFoundThroughXdgSessionId) {
  logind.add_session("c2", false);  // no GetSessionByPID: only the id names it
  logind.set_locked_hint("c2", true);
  setenv("XDG_SESSION_ID", "c2", 1);
  auto probe = make_probe();
  unsetenv("XDG_SESSION_ID");
  input();
  shift = 300;
  EXPECT_GE(probe->idle_seconds().value_or(0), 300.0);
}

TEST_F(LockCountsAsIdle, ASleepWhileLockedStillReachesBackToTheInputBeforeTheLock) {
  logind.add_session("c3", true);
  auto probe = make_probe();
  kelvo::activity::Probes probes(*probe);

  input("mousemove 50 50");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  logind.set_locked_hint("c3", true);  // a lock screen locks as the lid closes
  logind.prepare_for_sleep(true);
  pump(std::chrono::milliseconds(500));
  shift = kNight;
  logind.prepare_for_sleep(false);
  pump(std::chrono::milliseconds(300));
  // The password typed and the session unlocked within the first minute:
  // the first idle check still sees the night and the minutes before it.
  input("type --delay 0 x");
  logind.set_locked_hint("c3", false);
  pump(std::chrono::milliseconds(300));
  const auto first = probes.system_idle_seconds();
  EXPECT_GE(first, static_cast<std::uint64_t>(kNight) + 2);
  EXPECT_LE(first, static_cast<std::uint64_t>(kNight) + 4);
}

TEST(SuspendCountsAsIdle, WithoutLogindTheSourceStands) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvo-no-bus", 1);
  auto probe = kelvo::platform::make_linux_activity_probe(boottime);
  ASSERT_EQ(std::system("xdotool mousemove 30 30"), 0);
  const auto idle = probe->idle_seconds();
  ASSERT_TRUE(idle.has_value());
  EXPECT_LT(*idle, 1.0);
}

}  // namespace
