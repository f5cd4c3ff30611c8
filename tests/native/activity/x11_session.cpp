
/*
 * Creates the child processes and X windows that the probe tests look at. Each change to a window
 * or property ends in XSync, so the server has handled it before the caller lets a probe read it
 * over another connection.
 */
#include "x11_session.h"

#include <X11/Xatom.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

NamedProcess::NamedProcess(const std::string& name) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    (void)!write(ready[1], "x", 1);
    // The child must not return from here, or it would carry on running the test program as a
    // second copy.
    for (;;) pause();
  }
  char byte = 0;
  (void)!read(ready[0], &byte, 1);  // the name is set once the child has written
  close(ready[0]);
  close(ready[1]);
}

NamedProcess::~NamedProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

XSession::XSession() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("no X display; run under scripts/with-session");
}

XSession::~XSession() { XCloseDisplay(display_); }

Window XSession::create_window(std::optional<pid_t> pid) {
  Window window = XCreateSimpleWindow(display_, root(), 0, 0, 64, 64, 0, 0, 0);
  if (pid) {
    // Xlib takes 32-bit property data as an array of long, which is 8 bytes on 64-bit Linux, so
    // the pid is widened before its address is passed.
    const long value = *pid;
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XSync(display_, False);
  return window;
}

void XSession::destroy_window(Window window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

void XSession::set_active_window(Window window) {
  const long value = static_cast<long>(window);
  XChangeProperty(display_, root(), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
  XSync(display_, False);
}

void XSession::clear_active_window() {
  XDeleteProperty(display_, root(), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
  XSync(display_, False);
}
