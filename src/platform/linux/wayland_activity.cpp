#include "platform/linux/wayland_activity.h"

#include <glib-unix.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <string_view>

#include "ext-idle-notify-v1-client.h"
#include "idle-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace kelvo::platform {
namespace {

// The shortest notice the protocols allow us to ask for keeps the figure
// within a second: "idle after 1 s" is received one second after the input.
constexpr std::uint32_t kNoticeMs = 1000;
// A compositor may send the notice a little early: KWin's timers are coarse
// (Qt lets them fire up to 5 % of the interval early), so "idle after 1 s"
// can come 0.95 s after the input. The input is dated from the earliest the
// notice may come, so the figure never runs ahead of the real idle time.
constexpr double kEarliestNoticeSeconds = kNoticeMs * 0.95 / 1000.0;
constexpr std::uint32_t kActivatedState = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;

struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::string app_id, pending_app_id;
  bool activated = false, pending_activated = false;
  std::uint64_t activated_order = 0;  // the latest activation wins
};

}  // namespace

struct WaylandActivity::State {
  std::function<double()> now;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  ext_idle_notifier_v1* notifier = nullptr;
  ext_idle_notification_v1* notification = nullptr;
  org_kde_kwin_idle* kde_idle = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevels_manager = nullptr;
  std::list<Toplevel> toplevels;
  std::uint64_t activations = 0;
  std::optional<double> idle_since;  // the latest the last input can have been, while idle
  guint watch = 0;
  bool lost = false;

  void idled() { idle_since = now() - kEarliestNoticeSeconds; }
  void resumed() { idle_since.reset(); }
};

namespace {

using State = WaylandActivity::State;

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto& s = *static_cast<State*>(data);
  const std::string_view iface(interface);
  if (iface == wl_seat_interface.name && !s.seat) {
    s.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (iface == ext_idle_notifier_v1_interface.name) {
    s.notifier = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
  } else if (iface == org_kde_kwin_idle_interface.name) {
    s.kde_idle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
  } else if (iface == zwlr_foreign_toplevel_manager_v1_interface.name) {
    s.toplevels_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
  }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

void ext_idled(void* data, ext_idle_notification_v1*) { static_cast<State*>(data)->idled(); }
void ext_resumed(void* data, ext_idle_notification_v1*) { static_cast<State*>(data)->resumed(); }
const ext_idle_notification_v1_listener kExtListener = {ext_idled, ext_resumed};

void kde_idle(void* data, org_kde_kwin_idle_timeout*) { static_cast<State*>(data)->idled(); }
void kde_resumed(void* data, org_kde_kwin_idle_timeout*) { static_cast<State*>(data)->resumed(); }
const org_kde_kwin_idle_timeout_listener kKdeListener = {kde_idle, kde_resumed};

Toplevel* toplevel_of(State& s, zwlr_foreign_toplevel_handle_v1* handle) {
  for (auto& t : s.toplevels)
    if (t.handle == handle) return &t;
  return nullptr;
}

void tl_title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void tl_app_id(void* data, zwlr_foreign_toplevel_handle_v1* h, const char* app_id) {
  if (auto* t = toplevel_of(*static_cast<State*>(data), h)) t->pending_app_id = app_id ? app_id : "";
}
void tl_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void tl_state(void* data, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
  auto* t = toplevel_of(*static_cast<State*>(data), h);
  if (!t) return;
  t->pending_activated = false;
  const auto* begin = static_cast<const std::uint32_t*>(states->data);
  const auto* end = begin + states->size / sizeof(std::uint32_t);
  t->pending_activated = std::find(begin, end, kActivatedState) != end;
}
void tl_done(void* data, zwlr_foreign_toplevel_handle_v1* h) {
  auto& s = *static_cast<State*>(data);
  auto* t = toplevel_of(s, h);
  if (!t) return;
  if (t->pending_activated && !t->activated) t->activated_order = ++s.activations;
  t->activated = t->pending_activated;
  t->app_id = t->pending_app_id;
}
void tl_closed(void* data, zwlr_foreign_toplevel_handle_v1* h) {
  auto& s = *static_cast<State*>(data);
  s.toplevels.remove_if([h](const Toplevel& t) { return t.handle == h; });
  zwlr_foreign_toplevel_handle_v1_destroy(h);
}
void tl_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {tl_title, tl_app_id, tl_output, tl_output,
                                                                    tl_state, tl_done, tl_closed, tl_parent};

void manager_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto& s = *static_cast<State*>(data);
  Toplevel toplevel;
  toplevel.handle = handle;
  s.toplevels.push_back(std::move(toplevel));
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, &s);
}
void manager_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
  auto& s = *static_cast<State*>(data);
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
  s.toplevels_manager = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {manager_toplevel, manager_finished};

// Reads and dispatches what the compositor has sent, without waiting.
void read_available(State& s) {
  if (s.lost) return;
  while (wl_display_prepare_read(s.display) != 0) wl_display_dispatch_pending(s.display);
  wl_display_flush(s.display);
  pollfd fd{wl_display_get_fd(s.display), POLLIN, 0};
  if (poll(&fd, 1, 0) > 0) {
    wl_display_read_events(s.display);
  } else {
    wl_display_cancel_read(s.display);
  }
  wl_display_dispatch_pending(s.display);
  if (wl_display_get_error(s.display) != 0) s.lost = true;
}

gboolean on_readable(gint, GIOCondition condition, gpointer data) {
  auto& s = *static_cast<State*>(data);
  read_available(s);
  if (s.lost || (condition & (G_IO_HUP | G_IO_ERR))) {
    s.lost = true;
    s.watch = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::unique_ptr<WaylandActivity> WaylandActivity::connect(std::function<double()> now) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  auto state = std::make_unique<State>();
  state->now = std::move(now);
  state->display = display;
  state->registry = wl_display_get_registry(display);
  wl_registry_add_listener(state->registry, &kRegistryListener, state.get());
  if (wl_display_roundtrip(display) < 0) state->lost = true;
  auto& s = *state;
  if (!s.lost && s.seat) {
    if (s.notifier) {
      s.notification = ext_idle_notifier_v1_get_idle_notification(s.notifier, kNoticeMs, s.seat);
      ext_idle_notification_v1_add_listener(s.notification, &kExtListener, &s);
    } else if (s.kde_idle) {
      s.kde_timeout = org_kde_kwin_idle_get_idle_timeout(s.kde_idle, s.seat, kNoticeMs);
      org_kde_kwin_idle_timeout_add_listener(s.kde_timeout, &kKdeListener, &s);
    }
  }
  if (!s.lost && s.toplevels_manager) {
    zwlr_foreign_toplevel_manager_v1_add_listener(s.toplevels_manager, &kManagerListener, &s);
  }
  // The current toplevels and their state arrive in reply to the bindings.
  if (!s.lost && wl_display_roundtrip(display) < 0) s.lost = true;
  if (!s.lost) {
    s.watch = g_unix_fd_add(wl_display_get_fd(display), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            on_readable, &s);
  }
  return std::unique_ptr<WaylandActivity>(new WaylandActivity(std::move(state)));
}

WaylandActivity::WaylandActivity(std::unique_ptr<State> state) : state_(std::move(state)) {}

WaylandActivity::~WaylandActivity() {
  auto& s = *state_;
  if (s.watch) g_source_remove(s.watch);
  for (auto& t : s.toplevels) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
  if (s.toplevels_manager) zwlr_foreign_toplevel_manager_v1_stop(s.toplevels_manager);
  if (s.notification) ext_idle_notification_v1_destroy(s.notification);
  if (s.notifier) ext_idle_notifier_v1_destroy(s.notifier);
  if (s.kde_timeout) org_kde_kwin_idle_timeout_release(s.kde_timeout);
  if (s.kde_idle) org_kde_kwin_idle_destroy(s.kde_idle);
  if (s.seat) wl_seat_destroy(s.seat);
  if (s.registry) wl_registry_destroy(s.registry);
  wl_display_disconnect(s.display);
}

WaylandActivity::IdleSource WaylandActivity::idle_source() const {
  if (state_->notification) return IdleSource::ext_idle_notify;
  if (state_->kde_timeout) return IdleSource::kde_idle;
  return IdleSource::none;
}

bool WaylandActivity::connected() const { return !state_->lost; }

void WaylandActivity::take_in_events() { read_available(*state_); }

std::optional<double> WaylandActivity::idle_seconds() {
  take_in_events();
  if (state_->lost || idle_source() == IdleSource::none) return std::nullopt;
  if (!state_->idle_since) return 0.0;
  return std::max(0.0, state_->now() - *state_->idle_since);
}

std::optional<std::string> WaylandActivity::active_app_id() {
  take_in_events();
  if (state_->lost) return std::nullopt;
  const Toplevel* front = nullptr;
  for (const auto& t : state_->toplevels) {
    if (t.activated && (!front || t.activated_order > front->activated_order)) front = &t;
  }
  if (!front || front->app_id.empty()) return std::nullopt;
  return front->app_id;
}

}  // namespace kelvo::platform
