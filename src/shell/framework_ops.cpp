#include "shell/framework_ops.h"

#include "shell/host_name.h"

namespace kelvo::platform {
namespace {

using nlohmann::json;

std::string string_arg(const json& args, const char* key, std::string fallback = {}) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_arg(const json& obj, const char* key, bool fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int int_arg(const json& obj, const char* key, int fallback) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return v >= 1 && v <= 16384 ? static_cast<int>(v) : fallback;
}

// The buttons a page asks for: {"action", "label"} records; anything else is left out.
std::vector<NotificationAction> notification_actions(const json& options) {
  std::vector<NotificationAction> out;
  const auto it = options.find("actions");
  if (it == options.end() || !it->is_array()) return out;
  for (const auto& a : *it) {
    if (!a.is_object()) continue;
    auto action = string_arg(a, "action"), label = string_arg(a, "label");
    if (!action.empty() && !label.empty()) out.push_back({std::move(action), std::move(label)});
  }
  return out;
}

CommandReply not_supported(std::string_view service, std::string_view op) {
  return std::unexpected(std::string(service) + "|" + std::string(op) + " is not supported on this platform");
}

}  // namespace

FrameworkOps::FrameworkOps(Application& app, const PermissionTable& permissions, std::string app_name,
                           std::string app_version, std::string app_id)
    : app_(app), permissions_(permissions), name_(std::move(app_name)), version_(std::move(app_version)),
      id_(std::move(app_id)) {}

void FrameworkOps::call(std::string_view caller_label, std::string_view service, std::string_view op,
                        const json& args, std::function<void(CommandReply)> reply) {
  if (service == "updater" && (op == "check" || op == "download_and_install")) {
    if (!updater_) return reply(std::unexpected(std::string("the updater is not configured in this build")));
    auto updater = updater_;
    const std::int64_t rid = args.contains("rid") && args["rid"].is_number_integer() ? args["rid"].get<std::int64_t>() : -1;
    const bool is_check = op == "check";
    app_.run_in_background(
        [updater, rid, is_check]() { return is_check ? updater->check() : updater->download_and_install(rid); },
        std::move(reply));
    return;
  }
  if (service == "window") return reply(window_op(caller_label, op, args));
  if (service == "event") return reply(event_op(op, args));
  if (service == "webview" && op == "create_webview_window") return reply(create_window(args));
  if (service == "webview" && op == "get_all_webviews") {
    json labels = json::array();
    for (auto* w : app_.windows()) labels.push_back(w->label());
    return reply(labels);
  }
  if (service == "opener" && op == "open_url") {
    const auto url = string_arg(args, "url");
    if (!permissions_.opener_allows(url))
      return reply(std::unexpected("opener|open_url not allowed: \"" + url + "\" is outside the opener's URL scope"));
    auto opened = app_.open_external(url);
    return reply(opened ? CommandReply(nullptr) : std::unexpected(opened.error()));
  }
  if (service == "deep-link" && op == "get_current") {
    const auto urls = app_.current_deep_links();
    return reply(urls.empty() ? json(nullptr) : json(urls));
  }
  if (service == "app-actions" && op == "take_pending") return reply(json(app_.take_page_actions()));
  if (service == "notification") {
    if (op == "is_permission_granted") return reply(json(app_.notifications_available()));
    if (op == "request_permission" || op == "permission_state" || op == "check_permissions")
      return reply(json(app_.notifications_available() ? "granted" : "denied"));
    if (op == "notify" || op == "show") {
      const json options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
      const auto actions = notification_actions(options);
      auto shown = app_.notify(string_arg(options, "title"), string_arg(options, "body"), actions);
      return reply(shown ? CommandReply(nullptr) : std::unexpected(shown.error()));
    }
  }
  if (service == "process") {
    if (op == "exit") {
      app_.exit(args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0);
      return reply(nullptr);
    }
    if (op == "restart") {
      reply(nullptr);
      return app_.restart();
    }
  }
  if (service == "app") {
    if (op == "name") return reply(json(name_));
    if (op == "version") return reply(json(version_));
    if (op == "identifier") return reply(json(id_));
    if (op == "framework_version") return reply(json(version_));
    if (op == "supports_multiple_windows") return reply(json(true));
  }
  if (service == "os" && op == "hostname") return reply(json(computer_name()));
  if (service == "tray" && (op == "set_title" || op == "set_tooltip")) {
    auto* tray = app_.tray_by_id(string_arg(args, "rid", "main"));
    if (!tray) return reply(nullptr);
    const auto text = string_arg(args, op == "set_title" ? "title" : "tooltip");
    auto done = op == "set_title" ? tray->set_title(text) : tray->set_tooltip(text);
    return reply(done ? CommandReply(nullptr) : std::unexpected(done.error()));
  }
  reply(not_supported(service, op));
}

CommandReply FrameworkOps::window_op(std::string_view caller_label, std::string_view op, const json& args) {
  if (op == "get_all_windows") {
    json labels = json::array();
    for (auto* w : app_.windows()) labels.push_back(w->label());
    return labels;
  }
  const auto label = string_arg(args, "label", std::string(caller_label));
  Window* w = app_.find_window(label);
  if (!w) return std::unexpected("window not found: " + label);
  if (op == "show") return w->show(), json(nullptr);
  if (op == "hide") return w->hide(), json(nullptr);
  if (op == "set_focus") return w->focus(), json(nullptr);
  if (op == "start_dragging") return w->start_dragging(), json(nullptr);
  if (op == "set_always_on_top") return w->set_always_on_top(bool_arg(args, "value", true)), json(nullptr);
  if (op == "is_visible") return json(w->is_visible());
  if (op == "is_always_on_top") return json(w->is_always_on_top());
  if (op == "is_decorated") return json(w->is_decorated());
  if (op == "is_resizable") return json(w->is_resizable());
  if (op == "is_focused") return json(w->is_focused());
  if (op == "is_minimized") return json(w->is_minimized());
  if (op == "is_maximized") return json(w->is_maximized());
  if (op == "is_fullscreen") return json(false);
  if (op == "is_closable" || op == "is_minimizable" || op == "is_maximizable" || op == "is_enabled")
    return json(true);
  if (op == "title") return json(w->title());
  if (op == "scale_factor") return json(w->scale_factor());
  if (op == "inner_size" || op == "outer_size") {
    const auto [width, height] = w->inner_size();
    return json{{"width", width}, {"height", height}};
  }
  if (op == "inner_position" || op == "outer_position") {
    const auto [x, y] = w->outer_position();
    return json{{"x", x}, {"y", y}};
  }
  return not_supported("window", op);
}

CommandReply FrameworkOps::event_op(std::string_view op, const json& args) {
  if (op == "listen") return json(next_listener_id_++);
  if (op == "unlisten") return json(nullptr);
  const auto event = string_arg(args, "event");
  if (event.empty()) return std::unexpected(std::string("event name missing"));
  const json payload = args.contains("payload") ? args["payload"] : json(nullptr);
  if (op == "emit") return app_.emit(event, payload), json(nullptr);
  if (op == "emit_to") {
    const auto target = args.contains("target") && args["target"].is_object()
                            ? string_arg(args["target"], "label")
                            : string_arg(args, "target");
    return app_.emit(event, payload, target), json(nullptr);
  }
  return not_supported("event", op);
}

CommandReply FrameworkOps::create_window(const json& args) {
  const json o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
  WindowOptions opts;
  opts.label = string_arg(o, "label");
  if (opts.label.empty()) return std::unexpected(std::string("a window needs a label"));
  if (app_.find_window(opts.label)) return std::unexpected("a window labelled \"" + opts.label + "\" already exists");
  opts.url = string_arg(o, "url", "index.html");
  opts.title = string_arg(o, "title");
  opts.width = int_arg(o, "width", 800);
  opts.height = int_arg(o, "height", 600);
  opts.resizable = bool_arg(o, "resizable", true);
  opts.decorations = bool_arg(o, "decorations", true);
  opts.always_on_top = bool_arg(o, "alwaysOnTop", false);
  opts.skip_taskbar = bool_arg(o, "skipTaskbar", false);
  opts.focus = bool_arg(o, "focus", true);
  opts.visible = bool_arg(o, "visible", true);
  app_.create_window(opts);
  return json(nullptr);
}

}  // namespace kelvo::platform
