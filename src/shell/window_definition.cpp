/*
 * Turns a JSON window definition into WindowOptions. The three helpers each look up one key and
 * return the fallback when it is missing or of another type, so only the label can make the whole
 * definition fail.
 */
#include "shell/window_definition.h"

namespace kelvo::platform {
namespace {

using nlohmann::json;

std::string text(const json& o, const char* key, std::string fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const json& o, const char* key, bool fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int size(const json& o, const char* key, int fallback) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  // The range is tested on the double, before the cast, because converting a value int cannot hold
  // is undefined. Fractions are cut: 800.6 gives 800, while 0.5 falls back.
  return v >= 1 && v <= 16384 ? static_cast<int>(v) : fallback;
}

}  // namespace

std::expected<WindowOptions, std::string> window_options_from(const json& o) {
  WindowOptions w;
  if (o.is_object()) w.label = text(o, "label", "");
  if (w.label.empty()) return std::unexpected(std::string("a window needs a label"));
  w.url = text(o, "url", "index.html");
  w.title = text(o, "title", "");
  // Passing the field's current value as the fallback keeps the WindowOptions default.
  w.width = size(o, "width", w.width);
  w.height = size(o, "height", w.height);
  w.resizable = flag(o, "resizable", w.resizable);
  w.decorations = flag(o, "decorations", w.decorations);
  w.always_on_top = flag(o, "alwaysOnTop", w.always_on_top);
  w.skip_taskbar = flag(o, "skipTaskbar", w.skip_taskbar);
  w.focus = flag(o, "focus", w.focus);
  w.visible = flag(o, "visible", w.visible);
  return w;
}

}  // namespace kelvo::platform
