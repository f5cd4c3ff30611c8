#include "updater/install_swap.h"

#include <stdio.h>  // renameat2, RENAME_EXCHANGE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "updater/archive_unpack.h"
#include "updater/installation_guard.h"

namespace kelvo::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStagingInfix = ".staging-";

std::string errno_text(int err) { return std::strerror(err); }

bool has_executable(const fs::path& dir) {
  std::error_code ec;
  fs::path exe = dir / kExecutable;
  return fs::is_regular_file(exe, ec) && ::access(exe.c_str(), X_OK) == 0;
}

// Deletes a tree, reporting the file system's own text.
std::expected<void, std::string> remove_tree(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return std::unexpected("could not remove " + dir.string() + ": " + ec.message());
  return {};
}

// A tree the updater made itself: an installation, kept old tree or staging
// folder carrying the marker. Anything else beside the installation is not
// ours to delete.
bool ours(const fs::path& dir) { return has_marker(dir); }

bool empty_dir(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && fs::is_empty(dir, ec);
}

// For file systems without RENAME_EXCHANGE: two renames, with a short gap
// that recover() closes should the process die inside it.
std::expected<void, std::string> swap_in_two_steps(const fs::path& staged,
                                                   const fs::path& install_dir) {
  fs::path previous = previous_dir(install_dir);
  if (::rename(install_dir.c_str(), previous.c_str()) != 0)
    return std::unexpected("could not move the old installation aside: " + errno_text(errno));
  if (::rename(staged.c_str(), install_dir.c_str()) != 0) {
    std::string why = errno_text(errno);
    (void)::rename(previous.c_str(), install_dir.c_str());
    return std::unexpected("could not install into " + install_dir.string() + ": " + why);
  }
  return {};
}

// Exchanges the two trees in one step; `staged` then names the old tree.
std::expected<void, std::string> swap_in(const fs::path& staged, const fs::path& install_dir) {
  std::error_code ec;
  if (!fs::exists(install_dir, ec)) {
    if (::rename(staged.c_str(), install_dir.c_str()) != 0)
      return std::unexpected("could not install into " + install_dir.string() + ": " +
                             errno_text(errno));
    return {};
  }
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS)
      return std::unexpected("could not swap in the new installation at " +
                             install_dir.string() + ": " + errno_text(errno));
    return swap_in_two_steps(staged, install_dir);
  }
  // The new tree is in place now; should keeping the old one fail, the
  // update still succeeded and only the way back is lost.
  (void)::rename(staged.c_str(), previous_dir(install_dir).c_str());
  return {};
}

// An older kept tree belongs to a version that has since started (it is the
// one running this update), so it can go; a folder of that name we did not
// make stays, and the update with it.
std::expected<void, std::string> clear_previous(const fs::path& install_dir) {
  const fs::path previous = previous_dir(install_dir);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(previous, ec))) return {};
  if (!ours(previous))
    return std::unexpected("cannot update the installation in " + install_dir.string() + ": " +
                           previous.string() + " was not made by the updater; move it away first");
  return remove_tree(previous);
}

}  // namespace

fs::path previous_dir(const fs::path& install_dir) {
  return fs::path(install_dir.string() + ".previous");
}

std::expected<void, std::string> check_installable(const fs::path& install_dir) {
  if (auto ok = check_owned(install_dir); !ok) return ok;
  fs::path parent = install_dir.parent_path();
  auto refuse = [&](const fs::path& what) {
    return std::unexpected("cannot update the installation in " + install_dir.string() + ": " +
                           what.string() + " is not writable (" + errno_text(errno) +
                           "); update it the way it was installed");
  };
  if (::access(parent.c_str(), W_OK | X_OK) != 0) return refuse(parent);
  std::error_code ec;
  if (fs::exists(install_dir, ec) && ::access(install_dir.c_str(), W_OK | X_OK) != 0)
    return refuse(install_dir);
  return {};
}

std::expected<Staging, std::string> Staging::create(const fs::path& install_dir) {
  if (auto ok = check_installable(install_dir); !ok) return std::unexpected(ok.error());
  std::string pattern = install_dir.string() + std::string(kStagingInfix) + "XXXXXX";
  if (!::mkdtemp(pattern.data()))
    return std::unexpected("could not create " + pattern + ": " + errno_text(errno));
  Staging staging(install_dir, pattern);
  ::chmod(pattern.c_str(), 0755);  // mkdtemp makes it 0700; the installed tree is world-readable
  if (auto ok = write_marker(staging.path_); !ok) return std::unexpected(ok.error());
  return staging;
}

Staging::Staging(Staging&& other) noexcept
    : install_dir_(std::move(other.install_dir_)), path_(std::move(other.path_)) {
  other.path_.clear();
}

Staging::~Staging() {
  // After a successful swap the staging name is gone; after a failure it
  // holds a partial tree that nobody needs.
  if (!path_.empty()) (void)remove_tree(path_);
}

std::expected<void, std::string> Staging::install(std::string_view archive_bytes) {
  if (auto ok = unpack_tar_gz(archive_bytes, path_); !ok) return ok;
  if (!has_executable(path_))
    return std::unexpected("the release archive holds no executable " + std::string(kExecutable));
  if (auto ok = write_marker(path_); !ok) return ok;  // the archive may have brought its own
  if (auto ok = clear_previous(install_dir_); !ok) return ok;
  return swap_in(path_, install_dir_);
}

std::expected<void, std::string> install_release(std::string_view archive_bytes,
                                                 const fs::path& install_dir) {
  auto staging = Staging::create(install_dir);
  if (!staging) return std::unexpected(staging.error());
  return staging->install(archive_bytes);
}

std::expected<void, std::string> confirm_started(const fs::path& install_dir) {
  if (!check_not_protected(install_dir) || !ours(previous_dir(install_dir))) return {};
  return remove_tree(previous_dir(install_dir));
}

std::expected<void, std::string> recover(const fs::path& install_dir) {
  if (!check_not_protected(install_dir)) return {};
  fs::path previous = previous_dir(install_dir);
  std::error_code ec;
  const bool install_ours_or_gone = ours(install_dir) || !fs::exists(fs::symlink_status(install_dir, ec));
  if (!has_executable(install_dir) && has_executable(previous) && ours(previous) && install_ours_or_gone) {
    if (auto ok = remove_tree(install_dir); !ok) return ok;
    if (::rename(previous.c_str(), install_dir.c_str()) != 0)
      return std::unexpected("could not restore " + previous.string() + ": " + errno_text(errno));
  }
  // A staging folder is empty only in the moment between its creation and its marker.
  std::string prefix = install_dir.filename().string() + std::string(kStagingInfix);
  for (const auto& entry : fs::directory_iterator(install_dir.parent_path(), ec))
    if (entry.path().filename().string().starts_with(prefix) && (ours(entry.path()) || empty_dir(entry.path())))
      if (auto ok = remove_tree(entry.path()); !ok) return ok;
  return {};
}

}  // namespace kelvo::updater
