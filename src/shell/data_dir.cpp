#include "shell/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace kelvo::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Relative values are invalid for XDG variables and are ignored.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::expected<std::filesystem::path, std::string> application_data_dir(std::string_view app_id) {
  if (auto data_home = absolute_env("XDG_DATA_HOME")) return *data_home / app_id;
  auto home = home_dir();
  if (!home) return std::unexpected(std::string("unknown path"));
  return *home / ".local" / "share" / app_id;
}

std::expected<std::filesystem::path, std::string> user_config_dir() {
  if (auto config_home = absolute_env("XDG_CONFIG_HOME")) return *config_home;
  auto home = home_dir();
  if (!home) return std::unexpected(std::string("unknown path"));
  return *home / ".config";
}

std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // Created 0700 rather than tightened after, so it is never open to others.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  if (!std::filesystem::is_directory(dir, ec))
    return std::unexpected(std::make_error_code(std::errc::not_a_directory).message());
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

}  // namespace kelvo::platform
