// Where the agent keeps its files: $XDG_DATA_HOME/<app id>, by default
// ~/.local/share/<app id>.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::platform {

// Fails with "unknown path" when no home folder can be determined.
std::expected<std::filesystem::path, std::string> application_data_dir(std::string_view app_id);

}  // namespace kelvo::platform
