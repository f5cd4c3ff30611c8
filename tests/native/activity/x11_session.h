// Helpers for probing a real X server (the session's Xvfb): windows with
// EWMH properties and child processes with chosen names.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>
#include <string>

// A child process that sleeps under the given name (its /proc comm, at most
// 15 bytes, as the kernel keeps it); killed and reaped on destruction.
class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name);
  ~NamedProcess();
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A connection to $DISPLAY with a few EWMH helpers.
class XSession {
 public:
  XSession();
  ~XSession();
  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  Window create_window(std::optional<pid_t> pid);  // with _NET_WM_PID when given
  void destroy_window(Window window);
  void set_active_window(Window window);           // as a window manager would
  void clear_active_window();

 private:
  Display* display_;
};
