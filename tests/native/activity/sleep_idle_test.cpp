// Time asleep counts as idle: the figure after a resume reaches back to the
// last input before the sleep. Times are seconds on a boot-time clock.
#include <gtest/gtest.h>

#include "platform/linux/sleep_idle.h"

namespace {

using kelvo::platform::SleepIdle;

constexpr double kNight = 8 * 3600.0;

struct Case {
  const char* name;
  double idle_at_sleep;  // source reading when the sleep begins (at t = 1000)
  double awake;          // seconds awake after the resume at 1000 + night
  double source_now;     // the source's reading then
  double expected;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AfterANight : public testing::TestWithParam<Case> {};

TEST_P(AfterANight, ReportsTheIdleStretchThatHoldsTheSleep) {
  const auto& c = GetParam();
  SleepIdle sleep;
  sleep.before_sleep(1000, c.idle_at_sleep);
  sleep.after_resume(1000 + kNight);
  EXPECT_DOUBLE_EQ(sleep.adjust(c.source_now, 1000 + kNight + c.awake), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterANight,
    testing::Values(
        // A counter that stopped during the sleep: 20 s before it, 10 s after.
        Case{"NoInputSinceResume", 20, 10, 30, 20 + kNight + 10},
        // A key to wake the machine reset the source; still the night, within the first minute.
        Case{"WakingInputIgnoredAtFirst", 20, 25, 3, 20 + kNight + 25},
        // Later input is a return to work: the source's figure stands.
        Case{"InputAfterTheFirstMinute", 20, 90, 5, 5},
        // No input since the resume, long after it: still the whole stretch.
        Case{"LongAfterWithoutInput", 20, 600, 620, 20 + kNight + 600},
        // A source that counts through the sleep already holds it.
        Case{"SourceCountingThroughSleep", 20, 10, 20 + kNight + 10, 20 + kNight + 10}),
    [](const auto& info) { return info.param.name; });

TEST(SleepIdle, WithoutASleepTheSourceStands) {
  SleepIdle sleep;
  EXPECT_DOUBLE_EQ(sleep.adjust(42.5, 5000), 42.5);
  // A resume whose notice before the sleep never came knows no last input.
  sleep.after_resume(6000);
  EXPECT_DOUBLE_EQ(sleep.adjust(3, 6010), 3);
}

TEST(SleepIdle, TwoSleepsWithoutInputBetweenKeepTheFirstLastInput) {
  SleepIdle sleep;
  sleep.before_sleep(1000, 20);  // last input at 980
  sleep.after_resume(1000 + kNight);
  // Awake 30 s, no input (the counter went on from 20 to 50), asleep again.
  sleep.before_sleep(1030 + kNight, 50);
  sleep.after_resume(1030 + 2 * kNight);
  EXPECT_DOUBLE_EQ(sleep.adjust(55, 1035 + 2 * kNight), 1035 + 2 * kNight - 980);
}

}  // namespace
