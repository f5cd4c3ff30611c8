// The agent's native commands, declared once (format: shell/call_table.h):
// the dispatcher checks each call's window, service and arguments against its
// row before the handler runs, and the interface's wrappers are checked
// against the same text (web/native/call_tables.test.ts). A new command is a
// row here, its handler in agent/command_dispatcher.cpp and its wrapper in
// web/native/commands.ts.
//   windows  the windows whose pages may call it
//   runs     off_loop: waits on the person (the keyring's unlock prompt), so
//            it runs off the loop where there is one; off_loop_only: waits on
//            the network, never on the caller's thread
//   needs    the service it cannot run without, checked before its arguments
#pragma once

#include <string_view>

namespace kelvo {

inline constexpr std::string_view kCommandTable = R"json([
  {"name": "keychain_get", "windows": ["main", "mini-timer"], "runs": "off_loop", "needs": "credentials",
   "args": {"account": "string"}, "result": "string | null"},
  {"name": "keychain_set", "windows": ["main", "mini-timer"], "runs": "off_loop", "needs": "credentials",
   "args": {"account": "string", "secret": "string"}, "result": "null"},
  {"name": "keychain_delete", "windows": ["main", "mini-timer"], "runs": "off_loop", "needs": "credentials",
   "args": {"account": "string"}, "result": "null"},

  {"name": "outbox_enqueue", "windows": ["main", "mini-timer"], "needs": "outbox",
   "args": {"kind": "string", "payload": "string", "idempotencyKey": "string"}, "result": "integer"},
  {"name": "outbox_list_pending", "windows": ["main", "mini-timer"], "needs": "outbox", "result": "array"},
  {"name": "outbox_remove", "windows": ["main", "mini-timer"], "needs": "outbox",
   "args": {"id": "integer"}, "result": "null"},
  {"name": "outbox_count", "windows": ["main", "mini-timer"], "needs": "outbox", "result": "integer"},
  {"name": "outbox_increment_attempts", "windows": ["main", "mini-timer"], "needs": "outbox",
   "args": {"id": "integer"}, "result": "null"},

  {"name": "sent_log_add", "windows": ["main", "mini-timer"], "needs": "sent_log",
   "args": {"entry": "string"}, "result": "integer"},
  {"name": "sent_log_list", "windows": ["main", "mini-timer"], "needs": "sent_log", "result": "array"},
  {"name": "sent_log_clear", "windows": ["main", "mini-timer"], "needs": "sent_log", "result": "null"},

  {"name": "get_platform", "windows": ["main", "mini-timer"], "result": "string"},
  {"name": "get_system_idle_seconds", "windows": ["main", "mini-timer"], "needs": "probes",
   "args": {"strict": "flag"}, "result": "integer"},
  {"name": "get_foreground_app_name", "windows": ["main", "mini-timer"], "needs": "probes",
   "result": "string | null"},

  {"name": "set_tray_tooltip", "windows": ["main", "mini-timer"], "args": {"tooltip": "string"}, "result": "null"},
  {"name": "get_start_at_login", "windows": ["main", "mini-timer"], "needs": "start_at_login", "result": "boolean"},
  {"name": "set_start_at_login", "windows": ["main", "mini-timer"], "needs": "start_at_login",
   "args": {"enabled": "boolean"}, "result": "boolean"},
  {"name": "start_at_login_by_default", "windows": ["main", "mini-timer"], "needs": "start_at_login",
   "result": "boolean"},
  {"name": "can_keep_windows_on_top", "windows": ["main", "mini-timer"], "result": "boolean"},

  {"name": "get_test_settings", "windows": ["main", "mini-timer"], "result": "object"},
  {"name": "get_storage_notice", "windows": ["main", "mini-timer"], "result": "object"},
  {"name": "check_connection", "windows": ["main", "mini-timer"], "runs": "off_loop_only",
   "needs": "check_connection", "result": "object"}
])json";

}  // namespace kelvo
