// Where the agent keeps its files: $XDG_DATA_HOME/<app id>, by default
// ~/.local/share/<app id>; keeping such a folder private; and the user's
// configuration folder, where the desktop looks for autostart entries.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::platform {

// Fails with "unknown path" when no home folder can be determined.
std::expected<std::filesystem::path, std::string> application_data_dir(std::string_view app_id);

// $XDG_CONFIG_HOME, by default ~/.config; "unknown path" as above.
std::expected<std::filesystem::path, std::string> user_config_dir();

// Creates `dir` (and its missing parents) and leaves it open to its owner
// alone whatever the umask; one an earlier version left wider is tightened.
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir);

}  // namespace kelvo::platform
