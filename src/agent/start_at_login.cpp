#include "agent/start_at_login.h"

#include "agent/desktop_entry.h"
#include "credentials/utf8_check.h"
#include "shell/data_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackground = " --background";

std::optional<std::string> read_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unexpected<std::string> failure(const std::string& what, const std::string& detail) {
  return std::unexpected(what + ": " + detail);
}

// Written beside the target and renamed over it: the session never reads half an entry.
std::expected<void, std::string> write_atomically(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return failure("cannot create " + path.parent_path().string(), ec.message());
  std::string name = ".";  // appended piece by piece: GCC 12 warns wrongly on "." + a temporary
  name += path.filename().string();
  name += ".XXXXXX";
  std::string temp = (path.parent_path() / name).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return failure("cannot write " + path.string(), std::strerror(errno));
  int error = fchmod(fd, 0644) == 0 ? 0 : errno;
  for (std::size_t done = 0; !error && done < text.size();) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR) error = n == 0 ? EIO : errno;
  }
  if (!error && fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return failure("cannot write " + path.string(), std::strerror(error));
  }
  return {};
}

bool says(const std::optional<std::string>& value, std::string_view a, std::string_view b) {
  return value && (*value == a || *value == b);
}

std::string exec_line(const fs::path& executable) {
  return desktop_entry::exec_argument(executable.string()) + kBackground;
}

// What keeps a path out of an entry every session runs. GLib looks the
// program up with its %% still doubled and drops the entry; dex reads %% as
// is, or a field code, and reads escapes (\r, \n, \t) as plain text; GLib
// refuses a value that is not UTF-8. So no escaping makes these runnable.
std::expected<void, std::string> usable_path(const fs::path& executable) {
  const auto& path = executable.native();
  auto refused = [](const char* why) { return std::unexpected(std::string(kUnusablePath) + ": " + why); };
  if (!credentials::is_valid_utf8(path)) return refused("it is not UTF-8");
  for (const unsigned char c : path) {
    if (c == '%') return refused("it holds a %");
    if (c < 0x20 || c == 0x7f) return refused("it holds a control character");
  }
  return {};
}

}  // namespace

std::expected<StartAtLogin, std::string> StartAtLogin::for_user(std::string_view app_id, Names names,
                                                                fs::path executable) {
  auto config = platform::user_config_dir();
  if (!config) return std::unexpected(config.error());
  auto data = platform::application_data_dir(app_id);
  if (!data) return std::unexpected(data.error());
  Files files{.entry = *config / "autostart" / (std::string(app_id) + ".desktop"),
              .decided = *data / "start-at-login-decided",
              .executable = std::move(executable)};
  if (names.icon.empty()) names.icon = app_id;
  return StartAtLogin(std::move(files), std::move(names));
}

bool StartAtLogin::enabled() const {
  const auto text = read_text(files_.entry);
  if (!text) return false;
  return !says(desktop_entry::value(*text, "Hidden"), "true", "1") &&
         !says(desktop_entry::value(*text, "X-GNOME-Autostart-enabled"), "false", "0");
}

std::string StartAtLogin::entry_text() const {
  using desktop_entry::escape_string;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + escape_string(names_.name) + "\n"
         "Comment=" + escape_string(names_.comment) + "\n"
         "Exec=" + exec_line(files_.executable) + "\n"
         // Sessions skip the entry once the agent is uninstalled, instead of failing at each login.
         "TryExec=" + escape_string(files_.executable.string()) + "\n"
         "Icon=" + escape_string(names_.icon) + "\n"
         "Terminal=false\n"
         "StartupNotify=false\n";
}

std::expected<void, std::string> StartAtLogin::remember(std::string_view who) const {
  return write_atomically(files_.decided, "start at login decided by " + std::string(who) + "\n");
}

std::expected<void, std::string> StartAtLogin::usable() const { return usable_path(files_.executable); }

std::expected<void, std::string> StartAtLogin::set(bool on) {
  if (on)
    if (auto path = usable(); !path) return path;
  if (auto kept = remember("the user"); !kept) return kept;
  if (on) return write_atomically(files_.entry, entry_text());
  std::error_code ec;
  fs::remove(files_.entry, ec);
  if (ec) return failure("cannot remove " + files_.entry.string(), ec.message());
  return {};
}

std::expected<bool, std::string> StartAtLogin::enable_by_default() {
  std::error_code ec;
  if (fs::exists(files_.decided, ec)) return false;
  // An entry made before (by hand, by an administrator) is someone's choice already.
  const bool turn_on = !fs::exists(files_.entry, ec);
  if (turn_on)
    if (auto path = usable(); !path) return std::unexpected(path.error());
  if (turn_on)
    if (auto written = write_atomically(files_.entry, entry_text()); !written) return std::unexpected(written.error());
  if (auto kept = remember("default"); !kept) return std::unexpected(kept.error());
  return turn_on;
}

std::expected<bool, std::string> StartAtLogin::point_at(const fs::path& executable) {
  const auto text = read_text(files_.entry);
  if (!text) return false;
  const auto exec = desktop_entry::value(*text, "Exec");
  const auto program = exec ? desktop_entry::exec_program(*exec) : std::nullopt;
  if (program && *program == executable.string()) return false;
  if (auto path = usable_path(executable); !path) return std::unexpected(path.error());
  auto rewritten = desktop_entry::with_value(*text, "Exec", exec_line(executable));
  rewritten = desktop_entry::with_value(rewritten, "TryExec", desktop_entry::escape_string(executable.string()));
  if (auto written = write_atomically(files_.entry, rewritten); !written) return std::unexpected(written.error());
  return true;
}

}  // namespace kelvo
