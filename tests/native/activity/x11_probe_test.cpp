// The probes on the session's X server (Xvfb): idle time from the
// screen-saver extension, the front application from EWMH properties that
// the test sets itself, as a window manager would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "activity/probes.h"
#include "x11_session.h"

namespace {

using kelvo::activity::Probes;

// Compares the idle and front-application probes with a live X server whose state the tests set up
// themselves. Input comes from xdotool, while windows, their process ids and the active-window
// property are written through XSession and read back by the probes. TearDown removes the
// active-window property from the root, so a window named by one test is not left for the next.
class X11Probes : public testing::Test {
 protected:
  void TearDown() override { x.clear_active_window(); }

  XSession x;
  std::unique_ptr<kelvo::platform::ActivityProbe> backend = kelvo::platform::make_activity_probe();
  Probes probes{*backend};
};

TEST_F(X11Probes, InputResetsTheGrowingIdleTime) {
  ASSERT_EQ(std::system("xdotool mousemove 10 10"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  const auto before = backend->idle_seconds();
  ASSERT_TRUE(before.has_value());
  // The pause of 2.2 s leaves 0.2 s to spare, so the whole-second reading below also reaches 2.
  EXPECT_GE(*before, 2.0);
  EXPECT_GE(probes.system_idle_seconds(), 2u);

  ASSERT_EQ(std::system("xdotool mousemove_relative 5 5"), 0);
  const auto after = backend->idle_seconds();
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after, *before);
}

struct NameCase {
  std::string name, comm;
  std::optional<std::string> expected;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ActiveWindowName : public X11Probes, public testing::WithParamInterface<NameCase> {};

TEST_P(ActiveWindowName, IsTheProcessNameOfTheActiveWindow) {
  NamedProcess process(GetParam().comm);
  const Window window = x.create_window(process.pid());
  x.set_active_window(window);
  EXPECT_EQ(probes.foreground_app_name(), GetParam().expected);
  x.destroy_window(window);
}

// Names are cleaned up after being read: valid UTF-8 stays, each of the bytes ff and fe turns into
// one U+FFFD, and outer spaces go. A name with nothing left counts as absent, not as an empty
// string.
INSTANTIATE_TEST_SUITE_P(Cases, ActiveWindowName,
                         testing::Values(NameCase{"Plain", "kelvo-editor", "kelvo-editor"},
                                         NameCase{"NonAscii", "r\xc3\xa9sum\xc3\xa9-app", "résumé-app"},
                                         NameCase{"InvalidBytes", "app\xff\xfe", "app\uFFFD\uFFFD"},
                                         NameCase{"SpacesTrimmed", "  spaced  ", "spaced"},
                                         NameCase{"OnlySpaces", "   ", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST_F(X11Probes, UnknownFrontApplicationIsAbsent) {
  x.clear_active_window();
  EXPECT_EQ(probes.foreground_app_name(), std::nullopt) << "no _NET_ACTIVE_WINDOW";

  const Window without_pid = x.create_window(std::nullopt);
  x.set_active_window(without_pid);
  EXPECT_EQ(probes.foreground_app_name(), std::nullopt) << "window without _NET_WM_PID";
  x.destroy_window(without_pid);

  // The window is gone but the root still names it: the BadWindow error must
  // not end the process.
  EXPECT_EQ(probes.foreground_app_name(), std::nullopt) << "destroyed window";

  pid_t gone = 0;
  {
    // Leaving this scope kills and reaps the child. Reaping matters, since an unreaped process
    // would still show its name under /proc.
    NamedProcess process("short-lived");
    gone = process.pid();
  }
  const Window stale = x.create_window(gone);
  x.set_active_window(stale);
  EXPECT_EQ(probes.foreground_app_name(), std::nullopt) << "process already ended";
  x.destroy_window(stale);
}

TEST(Platform, NameIsTheBuildsPlatform) {
  EXPECT_EQ(Probes::platform_name(), KELVO_PLATFORM_NAME);
  EXPECT_EQ(Probes::platform_name(), "linux");
}

}  // namespace
