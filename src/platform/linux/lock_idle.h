// A locked session is away: while it is locked the idle figure reaches back
// to the last input before the lock, whatever the input devices say (a lock
// screen sees the mouse too). Unlocking counts as input. Times are seconds on
// the probe's clock; source readings may be unknown (nullopt).
#pragma once

#include <optional>

namespace kelvo::platform {

class LockIdle {
 public:
  // The session was locked, with the source's idle reading then. A second
  // notice while locked keeps the first lock's last input.
  void locked(double now, std::optional<double> source_idle);
  // The session was unlocked: the idle figure starts again from 0.
  void unlocked(double now);
  bool is_locked() const { return last_input_.has_value(); }
  // The idle figure for a source reading taken at `now`. Unknown stays
  // unknown unless the session is locked: then the lock is the answer.
  std::optional<double> adjust(std::optional<double> source_idle, double now) const;

 private:
  std::optional<double> last_input_;  // before the lock in progress
  std::optional<double> unlocked_at_;
};

}  // namespace kelvo::platform
