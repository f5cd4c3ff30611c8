// The front application under a real window manager (openbox), which keeps
// _NET_ACTIVE_WINDOW itself as windows are activated.
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "activity/probes.h"
#include "x11_session.h"

namespace {

class Openbox : public testing::Test {
 protected:
  // Waits (bounded) until the condition holds; false when it never does.
  template <typename Condition>
  static bool wait_for(Condition condition) {
    for (int i = 0; i < 100; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  void SetUp() override {
    wm_ = fork();
    if (wm_ == 0) {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once it redirects map requests on the root window, i.e. manages.
    ASSERT_TRUE(wait_for([&] {
      XWindowAttributes attributes{};
      XGetWindowAttributes(x.display(), x.root(), &attributes);
      return (attributes.all_event_masks & SubstructureRedirectMask) != 0;
    })) << "openbox did not start";
  }
  void TearDown() override {
    kill(wm_, SIGTERM);
    waitpid(wm_, nullptr, 0);
    x.clear_active_window();
  }

  bool has_property(Window window, Atom property) {
    int count = 0;
    Atom* atoms = XListProperties(x.display(), window, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || atoms[i] == property;
    if (atoms) XFree(atoms);
    return found;
  }

  Window active_window() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(x.display(), x.root(), XInternAtom(x.display(), "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr && count == 1) {
      active = static_cast<Window>(reinterpret_cast<long*>(data)[0]);
    }
    if (data) XFree(data);
    return active;
  }

  void activate(Window window) {
    // Activation only works once the manager has taken the window in. A map
    // that reaches openbox while it is still starting up can be missed, so
    // it is repeated.
    const Atom wm_state = XInternAtom(x.display(), "WM_STATE", False);
    bool managed = false;
    for (int attempt = 0; attempt < 10 && !managed; ++attempt) {
      XUnmapWindow(x.display(), window);
      XMapWindow(x.display(), window);
      XSync(x.display(), False);
      for (int i = 0; i < 10 && !managed; ++i) {
        managed = has_property(window, wm_state);
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ASSERT_TRUE(managed) << "window not managed";
    const std::string command = "xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(wait_for([&] { return active_window() == window; })) << "window manager did not activate it";
  }

  XSession x;
  pid_t wm_ = -1;
  std::unique_ptr<kelvo::platform::ActivityProbe> backend = kelvo::platform::make_activity_probe();
  kelvo::activity::Probes probes{*backend};
};

TEST_F(Openbox, ActivatedWindowNamesItsProcess) {
  NamedProcess first("kelvo-first"), second("kelvo-second");
  const Window a = x.create_window(first.pid());
  const Window b = x.create_window(second.pid());

  activate(a);
  EXPECT_EQ(probes.foreground_app_name(), "kelvo-first");
  activate(b);
  EXPECT_EQ(probes.foreground_app_name(), "kelvo-second");

  x.destroy_window(a);
  x.destroy_window(b);
}

}  // namespace
