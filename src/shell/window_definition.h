// The one reader of a window's definition, shared by the windows the
// configuration creates at start-up and those a page asks for.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/window_options.h"

namespace kelvo::platform {

// The framework's window keys (label, url, title, width, height, resizable,
// decorations, alwaysOnTop, skipTaskbar, focus, visible). A value of another
// type, or a size outside 1…16384, leaves the default; other keys are
// ignored. The label is required.
std::expected<WindowOptions, std::string> window_options_from(const nlohmann::json& definition);

}  // namespace kelvo::platform
