/*
 * Decides whether a folder may be replaced as a whole, from two separate tests: where its path
 * lies, and whether it holds the marker file. check_owned runs the path test first, so a marker
 * lying in a home folder does not make that folder replaceable. The path test brings both sides
 * into one form with normal() and refuses a folder that equals or contains a listed one. The list
 * is built anew from the environment and the account database on each call.
 */
#include "updater/installation_guard.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace kelvo::updater {
namespace fs = std::filesystem;
namespace {

// A variable set to the empty string counts as unset and gives the fallback.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Empty pieces are dropped: "/a::/b:" gives "/a" and "/b".
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The home from the account database, whatever HOME says; empty when the user has no entry there.
std::string account_home() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Resolves links where the path exists, so a link to $HOME counts as $HOME;
// "a/b/" is "a/b".
fs::path normal(const fs::path& p) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(p, ec);
  // When resolving fails, the path as given is still tidied and compared, so an error here does
  // not skip the check.
  fs::path out = (ec ? p : resolved).lexically_normal();
  while (!out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

// True when `outer` is `inner` or one of its ancestors.
bool is_or_contains(const fs::path& outer, const fs::path& inner) {
  // Compares whole components, not characters: "/home/al" does not contain "/home/alice", while
  // "/usr" contains "/usr/local".
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

std::vector<std::pair<std::string, fs::path>> protected_folders() {
  std::vector<std::pair<std::string, fs::path>> out = {{"/", "/"}, {"/usr", "/usr"}, {"/usr/local", "/usr/local"}};
  const std::string home = env_or("HOME", account_home());
  // HOME may point away from the account's own home, so both are listed; when they agree, the
  // duplicate does no harm.
  for (const std::string& h : {home, account_home()})
    if (!h.empty()) out.emplace_back("the home folder", h);
  auto add = [&](const char* name, const std::string& fallback) {
    // Without a home, a fallback such as home + "/.config" would name a folder at the root, so
    // only variables that are set count then.
    const std::string value = env_or(name, home.empty() ? std::string() : fallback);
    for (const auto& dir : split_list(value))
      if (fs::path(dir).is_absolute()) out.emplace_back(name, dir);
  };
  add("XDG_DATA_HOME", home + "/.local/share");
  add("XDG_CONFIG_HOME", home + "/.config");
  add("XDG_CACHE_HOME", home + "/.cache");
  add("XDG_STATE_HOME", home + "/.local/state");
  add("XDG_BIN_HOME", home + "/.local/bin");
  add("XDG_RUNTIME_DIR", "");
  add("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  add("XDG_CONFIG_DIRS", "/etc/xdg");
  return out;
}

}  // namespace

bool has_marker(const fs::path& dir) {
  struct stat st {};
  // Any lstat error, a missing folder included, reads as no marker.
  return ::lstat((dir / kMarkerName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<void, std::string> write_marker(const fs::path& dir) {
  std::ofstream out(dir / kMarkerName, std::ios::trunc);
  out << "This folder holds Kelvo Time alone: install.sh made it, and the agent's\n"
         "self-update replaces it as a whole.\n";
  // Flushing here brings out a failed open or a full disk; left to the destructor, the error would
  // be lost.
  if (!out.flush()) return std::unexpected("could not write " + (dir / kMarkerName).string());
  return {};
}

std::expected<void, std::string> check_not_protected(const fs::path& dir) {
  if (!dir.is_absolute())
    return std::unexpected("the installation folder " + dir.string() + " is not an absolute path");
  const fs::path target = normal(dir);
  // The argument order matters: "/home" is refused because it contains "/home/al", while
  // "/home/al/apps/kelvo" passes. Swapped, the "/" entry would refuse every path.
  for (const auto& [what, folder] : protected_folders())
    if (is_or_contains(target, normal(folder)))
      return std::unexpected("cannot update the installation in " + dir.string() + ": it is or holds " + what +
                             " (" + folder.string() + "), which an update never replaces; update Kelvo Time "
                             "through the package manager or reinstall it");
  return {};
}

std::expected<void, std::string> check_owned(const fs::path& install_dir) {
  if (auto ok = check_not_protected(install_dir); !ok) return ok;
  if (!has_marker(install_dir))
    return std::unexpected("cannot update the installation in " + install_dir.string() +
                           ": it was not made by install.sh (no " + std::string(kMarkerName) +
                           "); update Kelvo Time through the package manager or reinstall it");
  return {};
}

}  // namespace kelvo::updater
