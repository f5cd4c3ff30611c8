// A locked session is away: while locked, the figure is the time since the
// last input before the lock, so an idle stop's interval (which starts at
// now minus the figure) starts at that input; unlocking counts as input.
// Times are seconds on a fake clock.
#include <gtest/gtest.h>

#include <optional>

#include "platform/linux/lock_idle.h"

namespace {

using kelvo::platform::LockIdle;

constexpr double kLockAt = 1000;

struct Case {
  const char* name;
  std::optional<double> idle_at_lock;  // the source's reading at the lock
  double locked_for;                   // seconds since the lock, still locked
  std::optional<double> source_now;    // the source's reading then
  std::optional<double> expected;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WhileLocked : public testing::TestWithParam<Case> {};

TEST_P(WhileLocked, ReachesBackToTheLastInputBeforeTheLock) {
  const auto& c = GetParam();
  LockIdle lock;
  lock.locked(kLockAt, c.idle_at_lock);
  EXPECT_TRUE(lock.is_locked());
  EXPECT_EQ(lock.adjust(c.source_now, kLockAt + c.locked_for), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhileLocked,
    testing::Values(
        // Last input 20 s before the lock, nothing since: the source already agrees.
        Case{"NoInputOnTheLockScreen", 20, 100, 120, 120},
        // The lock screen saw the mouse a second ago: still away since before the lock.
        Case{"InputOnTheLockScreenIgnored", 20, 100, 1, 120},
        // A source counting from the lock (a screen saver resetting it): the input before stands.
        Case{"SourceResetByTheLock", 20, 100, 100, 120},
        // Without a source the lock alone is known: away since the lock began.
        Case{"NoSourceAtAll", std::nullopt, 100, std::nullopt, 100},
        // A source lost during the lock: what was known at the lock still holds.
        Case{"SourceLostDuringTheLock", 20, 100, std::nullopt, 120}),
    [](const auto& info) { return info.param.name; });

TEST(LockIdle, WithoutALockTheSourceStands) {
  LockIdle lock;
  EXPECT_FALSE(lock.is_locked());
  EXPECT_EQ(lock.adjust(42.5, 5000), 42.5);
  EXPECT_EQ(lock.adjust(std::nullopt, 5000), std::nullopt);
  lock.unlocked(5000);  // an unlock without a lock is no input
  EXPECT_EQ(lock.adjust(42.5, 5010), 42.5);
}

TEST(LockIdle, UnlockingCountsAsInput) {
  LockIdle lock;
  lock.locked(kLockAt, 20);
  lock.unlocked(kLockAt + 300);
  EXPECT_FALSE(lock.is_locked());
  // Unlocked without input (a fingerprint, a remote unlock): idle from the unlock.
  EXPECT_EQ(lock.adjust(325, kLockAt + 305), 5);
  // Input after the unlock: the source's figure stands.
  EXPECT_EQ(lock.adjust(2, kLockAt + 310), 2);
  // Unknown stays unknown once unlocked.
  EXPECT_EQ(lock.adjust(std::nullopt, kLockAt + 310), std::nullopt);
}

TEST(LockIdle, AShortLockIsOverAtTheUnlock) {
  // Idle 50 s before a 10 s lock, typed the password: the figure starts
  // again, it never jumps past the threshold because of the lock.
  LockIdle lock;
  lock.locked(kLockAt, 50);
  EXPECT_EQ(lock.adjust(0.5, kLockAt + 10), 60);
  lock.unlocked(kLockAt + 10);
  EXPECT_EQ(lock.adjust(0.5, kLockAt + 10.5), 0.5);
}

TEST(LockIdle, RepeatedNoticesKeepTheFirstLastInput) {
  LockIdle lock;
  lock.locked(kLockAt, 20);  // last input at 980
  // A second source reports the same lock later, the lock screen reset the source.
  lock.locked(kLockAt + 5, 1);
  EXPECT_EQ(lock.adjust(1, kLockAt + 100), 120);
}

TEST(LockIdle, ALockSoonAfterAnUnlockWithoutInputReachesBackToTheUnlock) {
  LockIdle lock;
  lock.locked(kLockAt, 20);
  lock.unlocked(kLockAt + 300);
  // No input since (the source's count runs on from before the first lock).
  lock.locked(kLockAt + 340, 360);
  EXPECT_EQ(lock.adjust(460, kLockAt + 440), 140);
}

}  // namespace
