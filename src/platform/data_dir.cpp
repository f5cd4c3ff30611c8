#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace kelvo::platform
