// X11 readings: idle time from the MIT-SCREEN-SAVER extension, the front
// application from EWMH (_NET_ACTIVE_WINDOW → _NET_WM_PID → /proc/PID/comm).
#include "platform/linux/activity_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>

namespace kelvo::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct XFreer {
  void operator()(void* data) const { XFree(data); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// One connection for every reading, opened at the first: opening one costs
// about ten round trips to the X server (each a wake of both sides), twice a
// minute all day, where a reading alone is one. Readings come one at a time,
// under the lock; a display that could not be opened is tried again next time.
class SharedDisplay {
 public:
  template <typename Read>
  auto with(Read read) -> decltype(read(static_cast<Display*>(nullptr))) {
    std::lock_guard lock(mutex_);
    if (!display_) display_.reset(XOpenDisplay(nullptr));
    if (!display_) return std::nullopt;
    return read(display_.get());
  }

 private:
  std::mutex mutex_;
  DisplayPtr display_;
};

SharedDisplay& shared_display() {
  static SharedDisplay display;
  return display;
}

// A window can vanish between reading its id and reading its properties;
// Xlib's default handler would end the process for that BadWindow.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class IgnoreXErrors {
 public:
  explicit IgnoreXErrors(Display* display) : display_(display), previous_(XSetErrorHandler(ignore_x_error)) {}
  ~IgnoreXErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

// The first item of a format-32 property; Xlib hands those out as longs.
std::optional<unsigned long> read_cardinal(Display* display, Window window, const char* name, Atom type) {
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &format, &count,
                                        &remaining, &raw);
  std::unique_ptr<unsigned char, XFreer> data(raw);
  if (status != Success || actual_type != type || format != 32 || count < 1 || !data) return std::nullopt;
  return static_cast<unsigned long>(reinterpret_cast<long*>(data.get())[0]);
}

std::optional<std::string> process_comm(unsigned long pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm", std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (type != nullptr && std::string_view(type) == "wayland") || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

std::optional<double> x11_idle_seconds() {
  return shared_display().with([](Display* display) -> std::optional<double> {
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    std::unique_ptr<XScreenSaverInfo, XFreer> info(XScreenSaverAllocInfo());
    if (!info || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info.get())) return std::nullopt;
    return static_cast<double>(info->idle) / 1000.0;  // milliseconds
  });
}

std::optional<std::string> x11_front_process_name() {
  return shared_display().with([](Display* display) -> std::optional<std::string> {
    IgnoreXErrors guard(display);
    const auto window = read_cardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!window || *window == None) return std::nullopt;
    const auto pid = read_cardinal(display, *window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid || *pid == 0) return std::nullopt;
    return process_comm(*pid);
  });
}

}  // namespace kelvo::platform
