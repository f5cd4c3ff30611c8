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

  // The user's choice: remembered first, so the agent never overrides it.
  std::expected<void, std::string> set(bool on);

  // After the first completed device registration: turns it on unless a
  // choice was made before or an entry is already there. True when it did.
  std::expected<bool, std::string> enable_by_default();

  // Keeps an existing entry (on or off) starting EXECUTABLE: rewrites its
  // Exec and TryExec when they name another program. True when rewritten.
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
