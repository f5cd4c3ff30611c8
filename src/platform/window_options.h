// A window's definition and its one reader, shared by the windows the
// configuration creates at start-up and those a page asks for.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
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

// The framework's window keys (label, url, title, width, height, resizable,
// decorations, alwaysOnTop, skipTaskbar, focus, visible). A value of another
// type, or a size outside 1…16384, leaves the default; other keys are
// ignored. The label is required.
std::expected<WindowOptions, std::string> window_options_from(const nlohmann::json& definition);

}  // namespace kelvo::platform
