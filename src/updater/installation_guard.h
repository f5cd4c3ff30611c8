// Which folder the self-update may replace. Only a folder that install.sh made
// for the agent alone carries the marker file; a folder that is or holds the
// home folder, an XDG base folder or a system prefix is never replaced, marker
// or not, since swapping it out would take everything else in it along.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::updater {

inline constexpr std::string_view kMarkerName = ".kelvo-time-installation";

// A regular file (not a link) named kMarkerName directly inside `dir`.
bool has_marker(const std::filesystem::path& dir);
std::expected<void, std::string> write_marker(const std::filesystem::path& dir);

// The folders no update may replace, for the current user and environment.
std::expected<void, std::string> check_not_protected(const std::filesystem::path& dir);

// Both: not protected, and marked as made by install.sh.
std::expected<void, std::string> check_owned(const std::filesystem::path& install_dir);

}  // namespace kelvo::updater
