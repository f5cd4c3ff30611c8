#include "agent/command_dispatcher.h"

#include <algorithm>
#include <utility>

#include "agent/command_args.h"
#include "agent/command_table.h"

namespace kelvo {
namespace {

using nlohmann::json;
using platform::CallSpec;
using platform::DeclaredArgs;
// A handler gets its command's arguments already checked against the
// declaration, and the service it needs already there.
using Handler = CommandReply (*)(CommandServices&, const DeclaredArgs&);

// An operation's result as a reply: its value as JSON (null for none), or
// its error text unchanged.
template <typename T>
CommandReply to_reply(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return json(nullptr);
  } else {
    return json(std::move(*result));
  }
}

CommandReply keychain_get(CommandServices& s, const DeclaredArgs& a) {
  auto secret = s.credentials->get(a.text("account"));
  if (!secret) return std::unexpected(secret.error());
  return *secret ? json(**secret) : json(nullptr);
}

CommandReply keychain_set(CommandServices& s, const DeclaredArgs& a) {
  return to_reply(s.credentials->set(a.text("account"), a.text("secret")));
}

CommandReply keychain_delete(CommandServices& s, const DeclaredArgs& a) {
  return to_reply(s.credentials->remove(a.text("account")));
}

CommandReply outbox_enqueue(CommandServices& s, const DeclaredArgs& a) {
  return to_reply(s.outbox->enqueue(a.text("kind"), a.text("payload"), a.text("idempotencyKey")));
}

CommandReply outbox_list_pending(CommandServices& s, const DeclaredArgs&) {
  auto items = s.outbox->list_pending();
  if (!items) return std::unexpected(items.error());
  json list = json::array();
  for (const auto& item : *items) list.push_back(outbox::to_json(item));
  return list;
}

CommandReply outbox_remove(CommandServices& s, const DeclaredArgs& a) {
  return to_reply(s.outbox->remove(a.integer("id", 0)));
}

CommandReply outbox_increment_attempts(CommandServices& s, const DeclaredArgs& a) {
  return to_reply(s.outbox->increment_attempts(a.integer("id", 0)));
}

CommandReply outbox_count(CommandServices& s, const DeclaredArgs&) { return to_reply(s.outbox->count()); }

CommandReply sent_log_add(CommandServices& s, const DeclaredArgs& a) {
  return to_reply(s.sent_log->add(a.text("entry")));
}

CommandReply sent_log_list(CommandServices& s, const DeclaredArgs&) {
  auto rows = s.sent_log->list();
  if (!rows) return std::unexpected(rows.error());
  json list = json::array();
  for (const auto& row : *rows) list.push_back(sent_log::to_json(row));
  return list;
}

CommandReply sent_log_clear(CommandServices& s, const DeclaredArgs&) { return to_reply(s.sent_log->clear()); }

CommandReply get_platform(CommandServices&, const DeclaredArgs&) { return json(activity::Probes::platform_name()); }

// Unknown idle time reads as 0, which stops nothing. A caller that must tell
// "unknown" from "active" passes {"strict": true} and gets an error instead.
CommandReply get_system_idle_seconds(CommandServices& s, const DeclaredArgs& a) {
  if (a.flag("strict")) {
    auto seconds = s.probes->known_idle_seconds();
    if (!seconds) return std::unexpected(std::string(activity::kIdleUnavailable));
    return json(*seconds);
  }
  return json(s.probes->system_idle_seconds());
}

CommandReply get_foreground_app_name(CommandServices& s, const DeclaredArgs&) {
  auto name = s.probes->foreground_app_name();
  return name ? json(*name) : json(nullptr);
}

CommandReply set_tray_tooltip(CommandServices& s, const DeclaredArgs& a) {
  if (!s.set_tray_tooltip) return json(nullptr);  // no tray to update yet
  return to_reply(s.set_tray_tooltip(a.text("tooltip")));
}

CommandReply get_start_at_login(CommandServices& s, const DeclaredArgs&) { return json(s.start_at_login->enabled()); }

// The state afterwards: what the entry now says.
CommandReply set_start_at_login(CommandServices& s, const DeclaredArgs& a) {
  auto done = s.start_at_login->set(a.boolean("enabled", false));
  if (s.start_at_login_changed) s.start_at_login_changed();
  if (!done) return std::unexpected(done.error());
  return json(s.start_at_login->enabled());
}

// True when it was turned on now: the page then says so, once.
CommandReply start_at_login_by_default(CommandServices& s, const DeclaredArgs&) {
  auto turned_on = s.start_at_login->enable_by_default();
  if (s.start_at_login_changed) s.start_at_login_changed();
  return to_reply(std::move(turned_on));
}

CommandReply can_keep_windows_on_top(CommandServices& s, const DeclaredArgs&) {
  return json(!s.can_keep_windows_on_top || s.can_keep_windows_on_top());
}

CommandReply get_test_settings(CommandServices& s, const DeclaredArgs&) { return s.test_settings; }

CommandReply get_storage_notice(CommandServices& s, const DeclaredArgs&) { return s.storage_notice; }

CommandReply check_connection(CommandServices& s, const DeclaredArgs&) { return s.check_connection(); }

constexpr std::pair<std::string_view, Handler> kHandlers[] = {
    {"keychain_get", keychain_get},
    {"keychain_set", keychain_set},
    {"keychain_delete", keychain_delete},
    {"outbox_enqueue", outbox_enqueue},
    {"outbox_list_pending", outbox_list_pending},
    {"outbox_remove", outbox_remove},
    {"outbox_count", outbox_count},
    {"outbox_increment_attempts", outbox_increment_attempts},
    {"sent_log_add", sent_log_add},
    {"sent_log_list", sent_log_list},
    {"sent_log_clear", sent_log_clear},
    {"get_platform", get_platform},
    {"get_system_idle_seconds", get_system_idle_seconds},
    {"get_foreground_app_name", get_foreground_app_name},
    {"set_tray_tooltip", set_tray_tooltip},
    {"get_start_at_login", get_start_at_login},
    {"set_start_at_login", set_start_at_login},
    {"start_at_login_by_default", start_at_login_by_default},
    {"can_keep_windows_on_top", can_keep_windows_on_top},
    {"get_test_settings", get_test_settings},
    {"get_storage_notice", get_storage_notice},
    {"check_connection", check_connection},
};

// What a command's "needs" names: start-up registers every service it can
// before the first call; one that is missing is answered, not crashed on.
struct Need {
  std::string_view name, what;
  bool (*present)(const CommandServices&);
};
constexpr Need kNeeds[] = {
    {"credentials", "the credential store", [](const CommandServices& s) { return s.credentials != nullptr; }},
    {"outbox", "the outbox", [](const CommandServices& s) { return s.outbox != nullptr; }},
    {"sent_log", "the sent log", [](const CommandServices& s) { return s.sent_log != nullptr; }},
    {"probes", "the activity probes", [](const CommandServices& s) { return s.probes != nullptr; }},
    {"start_at_login", "start at login", [](const CommandServices& s) { return s.start_at_login != nullptr; }},
    {"check_connection", "the connection check", [](const CommandServices& s) { return bool(s.check_connection); }},
};

struct Command {
  const CallSpec* spec;
  Handler handler;
};

const platform::DeclaredCalls& table() {
  static const platform::DeclaredCalls t = platform::read_declared_calls(kCommandTable);
  return t;
}

Handler handler_for(std::string_view name) {
  for (const auto& [command, handler] : kHandlers)
    if (command == name) return handler;
  return nullptr;
}

std::optional<Command> find_command(std::string_view name) {
  const CallSpec* spec = platform::find_call(table().specs, name);
  if (!spec) return std::nullopt;
  const Handler handler = handler_for(name);
  if (!handler) return std::nullopt;
  return Command{spec, handler};
}

std::expected<void, std::string> available(const CommandServices& s, std::string_view needs) {
  if (needs.empty()) return {};
  for (const auto& need : kNeeds)
    if (need.name == needs) {
      if (need.present(s)) return {};
      return std::unexpected(std::string(need.what) + " is not available");
    }
  return std::unexpected("an unknown service \"" + std::string(needs) + "\" is not available");
}

CommandReply run(CommandServices& s, const Command& command, std::string_view window, const json& args) {
  const CallSpec& spec = *command.spec;
  if (std::ranges::find(spec.windows, window) == spec.windows.end())
    return std::unexpected("Command " + spec.name + " not allowed in window \"" + std::string(window) + "\"");
  if (auto ok = available(s, spec.needs); !ok) return std::unexpected(ok.error());
  if (auto ok = command_args::check(spec, args); !ok) return std::unexpected(ok.error());
  return command.handler(s, DeclaredArgs(spec.args, args));
}

}  // namespace

std::optional<CommandReply> dispatch_command(CommandServices& services, std::string_view window, std::string_view name,
                                             const json& args) {
  const auto command = find_command(name);
  if (!command || command->spec->runs == platform::Runs::off_loop_only) return std::nullopt;
  return run(services, *command, window, args);
}

std::optional<std::function<CommandReply()>> background_command(CommandServices& services, std::string_view window,
                                                               std::string_view name, const json& args) {
  const auto command = find_command(name);
  if (!command || command->spec->runs == platform::Runs::on_loop) return std::nullopt;
  // The work keeps its own copy of the services: the loop may rewire them
  // for later calls while it runs.
  return [services, command = *command, window = std::string(window), args]() mutable -> CommandReply {
    return run(services, command, window, args);
  };
}

const std::vector<CallSpec>& declared_commands() { return table().specs; }

std::vector<std::string> command_table_problems() {
  std::vector<std::string> problems;
  if (!table().error.empty()) problems.push_back("the command table: " + table().error);
  for (const auto& spec : table().specs) {
    if (!handler_for(spec.name)) problems.push_back(spec.name + " is declared but has no handler");
    if (spec.windows.empty()) problems.push_back(spec.name + " names no window that may call it");
    if (!spec.needs.empty() && std::ranges::none_of(kNeeds, [&](const Need& n) { return n.name == spec.needs; }))
      problems.push_back(spec.name + " needs an unknown service \"" + spec.needs + "\"");
    for (const auto& arg : spec.args)
      if (arg.type != platform::ArgType::string && arg.type != platform::ArgType::boolean &&
          arg.type != platform::ArgType::integer && arg.type != platform::ArgType::flag)
        problems.push_back(spec.name + " declares " + arg.name + " of a type commands do not take");
  }
  for (const auto& [command, _] : kHandlers)
    if (!platform::find_call(table().specs, command))
      problems.push_back(std::string(command) + " has a handler but no declaration");
  return problems;
}

}  // namespace kelvo
