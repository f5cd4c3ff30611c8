// The thirteen commands the interface may call, and the one entry point that
// picks a command by name, takes its arguments and runs it.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "activity/probes.h"
#include "credentials/credentials.h"
#include "outbox/outbox.h"

namespace kelvo {

using CommandReply = std::expected<nlohmann::json, std::string>;  // value, or the plain error text

struct CommandServices {
  outbox::OutboxDb* outbox = nullptr;
  credentials::CredentialStore* credentials = nullptr;
  activity::Probes* probes = nullptr;
  // Sets tooltip then title of the tray "main"; success when there is no tray yet.
  std::function<std::expected<void, std::string>(const std::string&)> set_tray_tooltip;
  // What get_test_settings answers: empty except in test builds (lib/test_settings.h).
  nlohmann::json test_settings = nlohmann::json::object();
};

// nullopt: not one of the thirteen names (the caller answers "Command NAME not
// found"); otherwise exactly one reply. Runs synchronously on the caller's thread.
std::optional<CommandReply> dispatch_command(CommandServices& services, std::string_view name,
                                             const nlohmann::json& args);

}  // namespace kelvo
