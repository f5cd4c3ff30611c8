#include "agent/command_dispatcher.h"

#include <array>
#include <utility>

#include "agent/command_args.h"

namespace kelvo {
namespace {

using nlohmann::json;
using command_args::take_bool;
using command_args::take_integer;
using command_args::take_string;
using Handler = CommandReply (*)(CommandServices&, const json&);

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

// Start-up registers every service before the first call; a missing one is
// a wiring fault, answered rather than crashed on.
template <typename Service>
std::expected<Service*, std::string> need(Service* service, std::string_view what) {
  if (service == nullptr) return std::unexpected(std::string(what) + " is not available");
  return service;
}

CommandReply keychain_get(CommandServices& s, const json& args) {
  auto store = need(s.credentials, "the credential store");
  if (!store) return std::unexpected(store.error());
  auto account = take_string(args, "keychain_get", "account");
  if (!account) return std::unexpected(account.error());
  auto secret = (*store)->get(*account);
  if (!secret) return std::unexpected(secret.error());
  return *secret ? json(**secret) : json(nullptr);
}

CommandReply keychain_set(CommandServices& s, const json& args) {
  auto store = need(s.credentials, "the credential store");
  if (!store) return std::unexpected(store.error());
  auto account = take_string(args, "keychain_set", "account");
  if (!account) return std::unexpected(account.error());
  auto secret = take_string(args, "keychain_set", "secret");
  if (!secret) return std::unexpected(secret.error());
  return to_reply((*store)->set(*account, *secret));
}

CommandReply keychain_delete(CommandServices& s, const json& args) {
  auto store = need(s.credentials, "the credential store");
  if (!store) return std::unexpected(store.error());
  auto account = take_string(args, "keychain_delete", "account");
  if (!account) return std::unexpected(account.error());
  return to_reply((*store)->remove(*account));
}

CommandReply outbox_enqueue(CommandServices& s, const json& args) {
  auto db = need(s.outbox, "the outbox");
  if (!db) return std::unexpected(db.error());
  auto kind = take_string(args, "outbox_enqueue", "kind");
  if (!kind) return std::unexpected(kind.error());
  auto payload = take_string(args, "outbox_enqueue", "payload");
  if (!payload) return std::unexpected(payload.error());
  auto key = take_string(args, "outbox_enqueue", "idempotencyKey");
  if (!key) return std::unexpected(key.error());
  return to_reply((*db)->enqueue(*kind, *payload, *key));
}

CommandReply outbox_list_pending(CommandServices& s, const json&) {
  auto db = need(s.outbox, "the outbox");
  if (!db) return std::unexpected(db.error());
  auto items = (*db)->list_pending();
  if (!items) return std::unexpected(items.error());
  json list = json::array();
  for (const auto& item : *items) list.push_back(outbox::to_json(item));
  return list;
}

// outbox_remove and outbox_increment_attempts: one integer id.
template <std::expected<void, std::string> (outbox::OutboxDb::*Operation)(std::int64_t)>
CommandReply outbox_by_id(CommandServices& s, const json& args, std::string_view command) {
  auto db = need(s.outbox, "the outbox");
  if (!db) return std::unexpected(db.error());
  auto id = take_integer(args, command, "id");
  if (!id) return std::unexpected(id.error());
  return to_reply(((**db).*Operation)(*id));
}

CommandReply outbox_remove(CommandServices& s, const json& args) {
  return outbox_by_id<&outbox::OutboxDb::remove>(s, args, "outbox_remove");
}

CommandReply outbox_increment_attempts(CommandServices& s, const json& args) {
  return outbox_by_id<&outbox::OutboxDb::increment_attempts>(s, args, "outbox_increment_attempts");
}

CommandReply outbox_count(CommandServices& s, const json&) {
  auto db = need(s.outbox, "the outbox");
  if (!db) return std::unexpected(db.error());
  return to_reply((*db)->count());
}

CommandReply sent_log_add(CommandServices& s, const json& args) {
  auto log = need(s.sent_log, "the sent log");
  if (!log) return std::unexpected(log.error());
  auto entry = take_string(args, "sent_log_add", "entry");
  if (!entry) return std::unexpected(entry.error());
  return to_reply((*log)->add(*entry));
}

CommandReply sent_log_list(CommandServices& s, const json&) {
  auto log = need(s.sent_log, "the sent log");
  if (!log) return std::unexpected(log.error());
  auto rows = (*log)->list();
  if (!rows) return std::unexpected(rows.error());
  json list = json::array();
  for (const auto& row : *rows) list.push_back(sent_log::to_json(row));
  return list;
}

CommandReply sent_log_clear(CommandServices& s, const json&) {
  auto log = need(s.sent_log, "the sent log");
  if (!log) return std::unexpected(log.error());
  return to_reply((*log)->clear());
}

CommandReply get_platform(CommandServices&, const json&) { return json(activity::Probes::platform_name()); }

// Unknown idle time reads as 0, which stops nothing. A caller that must tell
// "unknown" from "active" passes {"strict": true} and gets an error instead.
CommandReply get_system_idle_seconds(CommandServices& s, const json& args) {
  auto probes = need(s.probes, "the activity probes");
  if (!probes) return std::unexpected(probes.error());
  const auto strict = args.find("strict");
  if (strict != args.end() && *strict == true) {
    auto seconds = (*probes)->known_idle_seconds();
    if (!seconds) return std::unexpected(std::string(activity::kIdleUnavailable));
    return json(*seconds);
  }
  return json((*probes)->system_idle_seconds());
}

CommandReply get_foreground_app_name(CommandServices& s, const json&) {
  auto probes = need(s.probes, "the activity probes");
  if (!probes) return std::unexpected(probes.error());
  auto name = (*probes)->foreground_app_name();
  return name ? json(*name) : json(nullptr);
}

CommandReply set_tray_tooltip(CommandServices& s, const json& args) {
  auto tooltip = take_string(args, "set_tray_tooltip", "tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  if (!s.set_tray_tooltip) return json(nullptr);  // no tray to update yet
  return to_reply(s.set_tray_tooltip(*tooltip));
}

CommandReply get_start_at_login(CommandServices& s, const json&) {
  auto setting = need(s.start_at_login, "start at login");
  if (!setting) return std::unexpected(setting.error());
  return json((*setting)->enabled());
}

// The state afterwards: what the entry now says.
CommandReply set_start_at_login(CommandServices& s, const json& args) {
  auto setting = need(s.start_at_login, "start at login");
  if (!setting) return std::unexpected(setting.error());
  auto on = take_bool(args, "set_start_at_login", "enabled");
  if (!on) return std::unexpected(on.error());
  auto done = (*setting)->set(*on);
  if (s.start_at_login_changed) s.start_at_login_changed();
  if (!done) return std::unexpected(done.error());
  return json((*setting)->enabled());
}

// True when it was turned on now: the page then says so, once.
CommandReply start_at_login_by_default(CommandServices& s, const json&) {
  auto setting = need(s.start_at_login, "start at login");
  if (!setting) return std::unexpected(setting.error());
  auto turned_on = (*setting)->enable_by_default();
  if (s.start_at_login_changed) s.start_at_login_changed();
  return to_reply(std::move(turned_on));
}

CommandReply can_keep_windows_on_top(CommandServices& s, const json&) {
  return json(!s.can_keep_windows_on_top || s.can_keep_windows_on_top());
}

CommandReply get_test_settings(CommandServices& s, const json&) { return s.test_settings; }

CommandReply get_storage_notice(CommandServices& s, const json&) { return s.storage_notice; }

constexpr std::array<std::pair<std::string_view, Handler>, 21> kCommands{{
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
}};

}  // namespace

std::optional<CommandReply> dispatch_command(CommandServices& services, std::string_view name, const json& args) {
  for (const auto& [command, handler] : kCommands) {
    if (command == name) return handler(services, args);
  }
  return std::nullopt;
}

std::optional<std::function<CommandReply()>> background_command(CommandServices& services, std::string_view name,
                                                               const json& args) {
  if (name == "keychain_get" || name == "keychain_set" || name == "keychain_delete") {
    return [&services, command = std::string(name), args]() -> CommandReply {
      return *dispatch_command(services, command, args);
    };
  }
  if (name != "check_connection") return std::nullopt;
  auto check = services.check_connection;
  return [check]() -> CommandReply {
    if (!check) return std::unexpected(std::string("the connection check is not available"));
    return check();
  };
}

}  // namespace kelvo
