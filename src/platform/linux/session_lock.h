// Whether the session is locked, as the session tells it: logind's
// LockedHint of the agent's own session (system bus), and the screen
// savers' ActiveChanged (session bus: org.freedesktop.ScreenSaver for KDE
// and Xfce, org.gnome.ScreenSaver, org.mate.ScreenSaver). The latest change
// any of them reports is the session's state; at start, a source that says
// locked makes it locked.
#pragma once

#include <functional>
#include <memory>

namespace kelvo::platform {

class SessionLock {
 public:
  // `on_lock` runs when the session becomes locked (possibly within the
  // constructor, if it is locked already), `on_unlock` when it is unlocked;
  // both on the main loop. Without any source nothing runs.
  SessionLock(std::function<void()> on_lock, std::function<void()> on_unlock);
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelvo::platform
