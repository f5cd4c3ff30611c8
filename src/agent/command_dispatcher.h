// The commands declared in agent/command_table.h, run for a page: the one entry
// point that picks a command by name, checks the calling window, the service
// it needs and its arguments against the declaration, and runs its handler;
// and the one that hands out the commands that run off the loop as work.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/probes.h"
#include "agent/start_at_login.h"
#include "credentials/credentials.h"
#include "outbox/outbox.h"
#include "shell/bridge_protocol.h"
#include "shell/call_table.h"
#include "sent_log/sent_log.h"

namespace kelvo {

using platform::CommandReply;

struct CommandServices {
  outbox::OutboxDb* outbox = nullptr;
  credentials::CredentialStore* credentials = nullptr;
  activity::Probes* probes = nullptr;
  sent_log::SentLog* sent_log = nullptr;  // absent when its file could not be opened
  // Sets tooltip then title of the tray "main"; success when there is no tray yet.
  std::function<std::expected<void, std::string>(const std::string&)> set_tray_tooltip;
  // The autostart entry; null when the user's folders are unknown.
  StartAtLogin* start_at_login = nullptr;
  // Shows a change of the entry made by a command in the tray and the other pages.
  std::function<void()> start_at_login_changed;
  // Whether the desktop keeps windows on top; unset counts as yes.
  std::function<bool()> can_keep_windows_on_top;
  // What get_test_settings answers: empty except in test builds (lib/test_settings.h).
  nlohmann::json test_settings = nlohmann::json::object();
  // What get_storage_notice answers: how the outbox was found at start
  // (lib/storage_notice.h).
  nlohmann::json storage_notice = nlohmann::json::object();
  // One request to the API base through the system's proxy settings, classified; blocks up to ~10 s.
  std::function<nlohmann::json()> check_connection;
};

// A call from a page of the window labelled `window`. nullopt: not a
// declared command (the caller answers "Command NAME not found"), or one that
// runs only off the loop; otherwise exactly one reply. Runs synchronously on
// the caller's thread.
std::optional<CommandReply> dispatch_command(CommandServices& services, std::string_view window, std::string_view name,
                                             const nlohmann::json& args);

// Commands declared to run off the loop: the work, to run off the loop and
// answer with its result; nullopt for every other name. The keychain
// commands also run through dispatch_command, for callers without a loop to
// keep free.
std::optional<std::function<CommandReply()>> background_command(CommandServices& services, std::string_view window,
                                                               std::string_view name, const nlohmann::json& args);

// The declared commands, and where the declaration and the handlers disagree
// (none in a sound build).
const std::vector<platform::CallSpec>& declared_commands();
std::vector<std::string> command_table_problems();

}  // namespace kelvo
