// Start at login. The one truth is the per-user autostart entry,
// $XDG_CONFIG_HOME/autostart/<app id>.desktop, as every desktop's session
// reads it: "on" while it exists and says neither Hidden=true nor
// X-GNOME-Autostart-enabled=false. Turning it off removes the entry.
//
// Whether the choice has been made on this computer is kept in the agent's
// data folder, beside the outbox: the tray item changes the setting without
// any page, and the mark must survive sign-out, which belongs to the account.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo {

// How a refusal to turn it on for an unusable executable path begins: the
// pages and the tray show their own text for it.
inline constexpr std::string_view kUnusablePath = "cannot start at login from this path";

class StartAtLogin {
 public:
  struct Files {
    std::filesystem::path entry;       // the autostart entry
    std::filesystem::path decided;     // present once the choice is made
    std::filesystem::path executable;  // what the entry starts, with --background
  };
  struct Names {
    std::string name, comment, icon;  // shown by the desktop's list of startup programs
  };

  StartAtLogin(Files files, Names names) : files_(std::move(files)), names_(std::move(names)) {}

  // The files for this user: fails with "unknown path" without a home folder.
  static std::expected<StartAtLogin, std::string> for_user(std::string_view app_id, Names names,
                                                           std::filesystem::path executable);

  const Files& files() const { return files_; }
  bool enabled() const;

  // Whether the executable's path can be written into an entry that the
  // desktops read and run: the error (kUnusablePath: why) when it cannot.
  std::expected<void, std::string> usable() const;

  // The user's choice: remembered first, so the agent never overrides it.
  // On is refused, changing nothing, where the path is not usable.
  std::expected<void, std::string> set(bool on);

  // After the first completed device registration: turns it on unless a
  // choice was made before or an entry is already there. True when it did.
  std::expected<bool, std::string> enable_by_default();

  // Keeps an existing entry (on or off) starting EXECUTABLE: rewrites its
  // Exec and TryExec when they name another program. True when rewritten;
  // an error, the entry left as it is, where EXECUTABLE is not usable.
  // Reads nothing but the files: safe off the loop.
  std::expected<bool, std::string> point_at(const std::filesystem::path& executable);

  // The entry as the agent writes it.
  std::string entry_text() const;

 private:
  std::expected<void, std::string> remember(std::string_view who) const;

  Files files_;
  Names names_;
};

}  // namespace kelvo
