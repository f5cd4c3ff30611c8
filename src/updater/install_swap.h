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

// Fails with a clear text when the agent cannot replace itself there: a folder
// install.sh did not make (see installation_guard.h), or one it cannot write.
std::expected<void, std::string> check_installable(const std::filesystem::path& install_dir);

// A new folder beside the installation (INSTALL_DIR.staging-XXXXXX), marked as
// ours, for the download and the unpacked tree; removed when dropped unless
// its tree was swapped in.
class Staging {
 public:
  static std::expected<Staging, std::string> create(const std::filesystem::path& install_dir);
  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&&) = delete;
  ~Staging();
  const std::filesystem::path& path() const { return path_; }

  // Unpacks the archive here, checks for the executable and swaps the tree in.
  std::expected<void, std::string> install(std::string_view archive_bytes);

 private:
  Staging(std::filesystem::path install_dir, std::filesystem::path path)
      : install_dir_(std::move(install_dir)), path_(std::move(path)) {}
  std::filesystem::path install_dir_, path_;
};

// Staging::create + install in one call.
std::expected<void, std::string> install_release(std::string_view archive_bytes,
                                                 const std::filesystem::path& install_dir);

// The new version runs: the kept old tree is no longer needed.
std::expected<void, std::string> confirm_started(const std::filesystem::path& install_dir);

// After an interrupted swap (no usable executable in `install_dir` while the
// kept old tree has one) puts the old tree back; removes left-over staging
// directories either way. Touches only trees that carry the marker. Safe to
// call at every start.
std::expected<void, std::string> recover(const std::filesystem::path& install_dir);

}  // namespace kelvo::updater
