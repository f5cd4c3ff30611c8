// A window's definition: what the configuration and the pages may set.
// Read from JSON by shell/window_definition.h, for both.
#pragma once

#include <string>

namespace kelvo::platform {

struct WindowOptions {
  std::string label;
  std::string url;  // a path of our own pages, optionally with "#hash", e.g. "index.html#mini-timer"
  std::string title;
  int width = 800;  // inner size in logical units
  int height = 600;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
  bool visible = true;
};

}  // namespace kelvo::platform
