// The framework operations ("plugin:SERVICE|OP") the agent carries out,
// declared once (format: shell/call_table.h). Which of them a window may
// call is the permission table's say (config/permissions.json), checked
// first; an allowed operation not declared here answers that it is not
// supported. Arguments are read leniently, as the framework's own client
// sends them: a value of another type counts as absent and the operation
// takes its default.
#pragma once

#include <string_view>

namespace kelvo::platform {

inline constexpr std::string_view kFrameworkOpTable = R"json([
  {"name": "updater|check", "result": "object | null"},
  {"name": "updater|download_and_install", "args": {"rid": "integer"}, "result": "null"},

  {"name": "window|get_all_windows", "result": "array"},
  {"name": "window|show", "args": {"label": "string"}, "result": "null"},
  {"name": "window|hide", "args": {"label": "string"}, "result": "null"},
  {"name": "window|set_focus", "args": {"label": "string"}, "result": "null"},
  {"name": "window|start_dragging", "args": {"label": "string"}, "result": "null"},
  {"name": "window|set_always_on_top", "args": {"label": "string", "value": "boolean"}, "result": "null"},
  {"name": "window|is_visible", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_always_on_top", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_decorated", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_resizable", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_focused", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_minimized", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_maximized", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_fullscreen", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_closable", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_minimizable", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_maximizable", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|is_enabled", "args": {"label": "string"}, "result": "boolean"},
  {"name": "window|title", "args": {"label": "string"}, "result": "string"},
  {"name": "window|scale_factor", "args": {"label": "string"}, "result": "number"},
  {"name": "window|inner_size", "args": {"label": "string"}, "result": "object"},
  {"name": "window|outer_size", "args": {"label": "string"}, "result": "object"},
  {"name": "window|inner_position", "args": {"label": "string"}, "result": "object"},
  {"name": "window|outer_position", "args": {"label": "string"}, "result": "object"},

  {"name": "event|listen", "result": "integer"},
  {"name": "event|unlisten", "result": "null"},
  {"name": "event|emit", "args": {"event": "string", "payload": "any"}, "result": "null"},
  {"name": "event|emit_to", "args": {"event": "string", "payload": "any", "target": "any"}, "result": "null"},

  {"name": "webview|create_webview_window", "result": "null", "args": {"options": {
    "label": "string", "url": "string", "title": "string", "width": "number", "height": "number",
    "resizable": "boolean", "decorations": "boolean", "alwaysOnTop": "boolean", "skipTaskbar": "boolean",
    "focus": "boolean", "visible": "boolean"}}},
  {"name": "webview|get_all_webviews", "result": "array"},

  {"name": "opener|open_url", "args": {"url": "string"}, "result": "null"},
  {"name": "deep-link|get_current", "result": "array | null"},
  {"name": "app-actions|take_pending", "result": "array"},

  {"name": "notification|is_permission_granted", "result": "boolean"},
  {"name": "notification|request_permission", "result": "string"},
  {"name": "notification|permission_state", "result": "string"},
  {"name": "notification|check_permissions", "result": "string"},
  {"name": "notification|notify", "args": {"options": {"title": "string", "body": "string", "actions": "array"}},
   "result": "null"},
  {"name": "notification|show", "args": {"options": {"title": "string", "body": "string", "actions": "array"}},
   "result": "null"},

  {"name": "process|exit", "args": {"code": "integer"}, "result": "null"},
  {"name": "process|restart", "result": "null"},

  {"name": "app|name", "result": "string"},
  {"name": "app|version", "result": "string"},
  {"name": "app|identifier", "result": "string"},
  {"name": "app|framework_version", "result": "string"},
  {"name": "app|supports_multiple_windows", "result": "boolean"},
  {"name": "os|hostname", "result": "string"},

  {"name": "tray|set_title", "args": {"rid": "string", "title": "string"}, "result": "null"},
  {"name": "tray|set_tooltip", "args": {"rid": "string", "tooltip": "string"}, "result": "null"}
])json";

}  // namespace kelvo::platform
