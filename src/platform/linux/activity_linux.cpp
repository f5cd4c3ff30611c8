// The activity probe of a Linux session. The idle source is chosen at each
// reading by what the session offers, in this order: GNOME's idle monitor;
// the compositor's idle notifications (ext-idle-notify-v1, else
// org_kde_kwin_idle); XScreenSaver, in an X11 session only. In a Wayland
// session without any of them the X server (Xwayland) sees only input to X
// clients, so the probe says it cannot tell rather than guess.
// A locked session reads as idle since the last input before the lock
// (lock_idle.h); time asleep is added on top (sleep_idle.h).
// The window in front: wlr-foreign-toplevel-management in a Wayland session
// (GNOME and KDE tell no client), EWMH in an X11 session.
#include "platform/linux/activity_linux.h"

#include <time.h>

#include "platform/linux/lock_idle.h"
#include "platform/linux/sleep_idle.h"
#include "platform/linux/activity_x11.h"
#include "platform/linux/idle_mutter.h"
#include "platform/linux/logind_sleep.h"
#include "platform/linux/session_lock.h"
#include "platform/linux/wayland_activity.h"

namespace kelvo::platform {
namespace {

double boottime_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class LinuxActivityProbe final : public ActivityProbe {
 public:
  explicit LinuxActivityProbe(std::function<double()> now)
      : now_(std::move(now)),
        sleep_watch_([this] { sleep_.before_sleep(now_(), session_idle().value_or(0)); },
                     [this] { sleep_.after_resume(now_()); }),
        lock_watch_([this] { lock_.locked(now_(), source_idle()); }, [this] { lock_.unlocked(now_()); }) {
    // The idle notices count from when they were asked for: ask at start-up.
    if (wayland_session()) compositor();
  }

  std::optional<double> idle_seconds() override {
    const auto idle = session_idle();
    if (!idle) return std::nullopt;
    return sleep_.adjust(*idle, now_());
  }

  std::string idle_source() const override { return source_; }

  std::optional<std::string> foreground_process_name() override {
    if (!wayland_session()) return x11_front_process_name();
    auto* wayland = compositor();
    return wayland ? wayland->active_app_id() : std::nullopt;
  }

 private:
  // The lock taken in, time asleep not yet. Under the sleep's: unlocking
  // the lock screen after a resume is the waking input the sleep expects.
  std::optional<double> session_idle() { return lock_.adjust(source_idle(), now_()); }

  std::optional<double> source_idle() {
    if (auto seconds = mutter_idle_seconds()) {
      source_ = "mutter";
      return seconds;
    }
    if (!wayland_session()) {
      source_ = "x11";
      return x11_idle_seconds();
    }
    auto* wayland = compositor();
    source_ = "none";
    if (!wayland) return std::nullopt;
    switch (wayland->idle_source()) {
      case WaylandActivity::IdleSource::ext_idle_notify: source_ = "ext-idle-notify"; break;
      case WaylandActivity::IdleSource::kde_idle: source_ = "kde-idle"; break;
      case WaylandActivity::IdleSource::none: source_ = "none"; break;
    }
    return wayland->idle_seconds();
  }

  // The compositor's connection, made again after it was lost.
  WaylandActivity* compositor() {
    if (!wayland_ || !wayland_->connected()) wayland_ = WaylandActivity::connect(now_);
    return wayland_.get();
  }

  std::function<double()> now_;
  std::string source_ = "none";
  SleepIdle sleep_;
  LockIdle lock_;
  std::unique_ptr<WaylandActivity> wayland_;
  LogindSleep sleep_watch_;
  SessionLock lock_watch_;  // last: it may report a lock while constructed
};

}  // namespace

std::unique_ptr<ActivityProbe> make_linux_activity_probe(std::function<double()> now) {
  return std::make_unique<LinuxActivityProbe>(std::move(now));
}

std::unique_ptr<ActivityProbe> make_activity_probe() { return make_linux_activity_probe(boottime_seconds); }

}  // namespace kelvo::platform
