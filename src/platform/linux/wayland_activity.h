// What a Wayland compositor tells its clients about the user: idle
// notifications (ext-idle-notify-v1, else the older org_kde_kwin_idle) and
// the activated toplevel (wlr-foreign-toplevel-management). The protocols
// send events rather than answer questions, so the connection stays open and
// is read from the main loop as events arrive; each reading also takes in
// whatever has arrived since.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvo::platform {

class WaylandActivity {
 public:
  enum class IdleSource { none, ext_idle_notify, kde_idle };

  // Connects to $WAYLAND_DISPLAY; nullptr when there is no compositor to
  // talk to. `now` gives seconds on a clock that runs through sleep.
  static std::unique_ptr<WaylandActivity> connect(std::function<double()> now);
  ~WaylandActivity();
  WaylandActivity(const WaylandActivity&) = delete;
  WaylandActivity& operator=(const WaylandActivity&) = delete;

  IdleSource idle_source() const;
  bool connected() const;
  // Seconds since the last input, within a second; nullopt without an idle
  // protocol or once the compositor is gone.
  std::optional<double> idle_seconds();
  // The activated toplevel's app id; nullopt when the compositor does not
  // tell or no toplevel is active.
  std::optional<std::string> active_app_id();

  struct State;

 private:
  explicit WaylandActivity(std::unique_ptr<State> state);
  void take_in_events();
  std::unique_ptr<State> state_;
};

}  // namespace kelvo::platform
