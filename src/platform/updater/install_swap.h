// Replacing the installation directory as one step. The new release is
// unpacked beside it, checked, and exchanged with the old tree atomically, so
// the path always holds a complete agent; the old tree is kept as
// INSTALL_DIR.previous until the new version has started.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::updater {

inline constexpr std::string_view kExecutable = "bin/kelvo-time";

std::filesystem::path previous_dir(const std::filesystem::path& install_dir);

// Fails with a clear text when the agent cannot replace itself there (for
// example an installation owned by the system's package manager).
std::expected<void, std::string> check_installable(const std::filesystem::path& install_dir);

// Unpacks the archive beside `install_dir`, checks for the executable, swaps.
std::expected<void, std::string> install_release(std::string_view archive_bytes,
                                                 const std::filesystem::path& install_dir);

// The new version runs: the kept old tree is no longer needed.
std::expected<void, std::string> confirm_started(const std::filesystem::path& install_dir);

// After an interrupted swap (no usable executable in `install_dir` while the
// kept old tree has one) puts the old tree back; removes left-over staging
// directories either way. Safe to call at every start.
std::expected<void, std::string> recover(const std::filesystem::path& install_dir);

}  // namespace kelvo::updater
