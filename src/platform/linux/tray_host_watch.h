// Whether a StatusNotifierItem host is on the session bus, kept current as
// panels come and go. Without a host the tray item is exported but nobody
// draws it (stock GNOME, a bare X server).
#pragma once

#include <gio/gio.h>

#include <functional>

namespace kelvo::platform::linux_backend {

class TrayHostWatch {
 public:
  // Asks the bus once, blocking, so the caller knows the answer at start-up;
  // on_change then reports every later change of the answer.
  TrayHostWatch(GDBusConnection* bus, std::function<void(bool present)> on_change);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  bool present() const { return present_; }

 private:
  void query_async();
  void update(bool present);

  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  guint name_watch_ = 0;
  guint signal_watch_ = 0;
  bool present_ = false;
  std::function<void(bool)> on_change_;
};

}  // namespace kelvo::platform::linux_backend
