#include "shell/framework_ops.h"

#include "shell/framework_op_table.h"
#include "shell/host_name.h"
#include "shell/window_definition.h"

#include <utility>

namespace kelvo::platform {
namespace {

using nlohmann::json;
using Call = FrameworkOps::Call;
using Handler = void (*)(Call&);

// The buttons a page asks for: {"action", "label"} records; anything else is left out.
std::vector<NotificationAction> notification_actions(const json& list) {
  std::vector<NotificationAction> out;
  if (!list.is_array()) return out;
  for (const auto& a : list) {
    if (!a.is_object()) continue;
    auto text = [&a](const char* key) {
      const auto it = a.find(key);
      return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto action = text("action"), label = text("label");
    if (!action.empty() && !label.empty()) out.push_back({std::move(action), std::move(label)});
  }
  return out;
}

CommandReply not_supported(std::string_view service, std::string_view op) {
  return std::unexpected(std::string(service) + "|" + std::string(op) + " is not supported on this platform");
}

CommandReply done(const std::expected<void, std::string>& outcome) {
  return outcome ? CommandReply(nullptr) : std::unexpected(outcome.error());
}

}  // namespace

// The handlers, one per declared operation; a friend, for the state the
// operations share.
struct FrameworkHandlers {
  static Application& app(Call& c) { return c.ops.app_; }
  // A target given as {"label": …}, and an undeclared window operation's label.
  static inline const ArgSpec kLabel[] = {{"label", ArgType::string, {}}};

  // Every window operation addresses its "label", else the caller's own window.
  template <typename Act>
  static void on_window(Call& c, Act act) {
    const auto label = c.args.text("label", std::string(c.caller));
    Window* w = app(c).find_window(label);
    if (!w) return c.reply(std::unexpected("window not found: " + label));
    c.reply(act(*w));
  }
  template <void (Window::*Do)()>
  static void window_do(Call& c) {
    on_window(c, [](Window& w) {
      (w.*Do)();
      return CommandReply(nullptr);
    });
  }
  template <bool (Window::*Ask)() const>
  static void window_ask(Call& c) {
    on_window(c, [](Window& w) { return CommandReply((w.*Ask)()); });
  }
  template <bool Answer>
  static void window_always(Call& c) {
    on_window(c, [](Window&) { return CommandReply(Answer); });
  }
  static void window_on_top(Call& c) {
    const bool on_top = c.args.boolean("value", true);
    on_window(c, [on_top](Window& w) {
      w.set_always_on_top(on_top);
      return CommandReply(nullptr);
    });
  }
  static void window_title(Call& c) {
    on_window(c, [](Window& w) { return CommandReply(w.title()); });
  }
  static void window_scale(Call& c) {
    on_window(c, [](Window& w) { return CommandReply(w.scale_factor()); });
  }
  static void window_size(Call& c) {
    on_window(c, [](Window& w) {
      const auto [width, height] = w.inner_size();
      return CommandReply(json{{"width", width}, {"height", height}});
    });
  }
  static void window_position(Call& c) {
    on_window(c, [](Window& w) {
      const auto [x, y] = w.outer_position();
      return CommandReply(json{{"x", x}, {"y", y}});
    });
  }
  static void window_labels(Call& c) {
    json labels = json::array();
    for (auto* w : app(c).windows()) labels.push_back(w->label());
    c.reply(labels);
  }

  static void listen(Call& c) { c.reply(json(c.ops.next_listener_id_++)); }
  static void unlisten(Call& c) { c.reply(nullptr); }
  template <bool ToTarget>
  static void emit(Call& c) {
    const auto event = c.args.text("event");
    if (event.empty()) return c.reply(std::unexpected(std::string("event name missing")));
    const json payload = c.args.value("payload");
    if (!ToTarget) {
      app(c).emit(event, payload);
    } else {
      const json target = c.args.value("target");
      const auto label = target.is_object() ? DeclaredArgs(kLabel, target).text("label") : c.args.text("target");
      app(c).emit(event, payload, label);
    }
    c.reply(nullptr);
  }

  static void create_window(Call& c) {
    auto options = window_options_from(c.args.fields("options").json());
    if (!options) return c.reply(std::unexpected(options.error()));
    if (app(c).find_window(options->label))
      return c.reply(std::unexpected("a window labelled \"" + options->label + "\" already exists"));
    app(c).create_window(*options);
    c.reply(nullptr);
  }
  static void open_url(Call& c) {
    const auto url = c.args.text("url");
    if (!c.ops.permissions_.opener_allows(url))
      return c.reply(std::unexpected("opener|open_url not allowed: \"" + url + "\" is outside the opener's URL scope"));
    c.reply(done(app(c).open_external(url)));
  }
  static void deep_links(Call& c) {
    const auto urls = app(c).current_deep_links();
    c.reply(urls.empty() ? json(nullptr) : json(urls));
  }
  static void page_actions(Call& c) { c.reply(json(app(c).take_page_actions())); }

  static void notifications_granted(Call& c) { c.reply(json(app(c).notifications_available())); }
  static void notification_state(Call& c) { c.reply(json(app(c).notifications_available() ? "granted" : "denied")); }
  static void notify(Call& c) {
    const auto options = c.args.fields("options");
    const auto actions = notification_actions(options.value("actions"));
    c.reply(done(app(c).notify(options.text("title"), options.text("body"), actions)));
  }

  static void exit(Call& c) {
    app(c).exit(static_cast<int>(c.args.integer("code", 0)));
    c.reply(nullptr);
  }
  static void restart(Call& c) {
    c.reply(nullptr);
    app(c).restart();
  }

  static void app_name(Call& c) { c.reply(json(c.ops.name_)); }
  static void app_version(Call& c) { c.reply(json(c.ops.version_)); }
  static void app_identifier(Call& c) { c.reply(json(c.ops.id_)); }
  static void multiple_windows(Call& c) { c.reply(json(true)); }
  static void host_name(Call& c) { c.reply(json(computer_name())); }

  template <bool Title>
  static void tray_text(Call& c) {
    auto* tray = app(c).tray_by_id(c.args.text("rid", "main"));
    if (!tray) return c.reply(nullptr);
    const auto text = c.args.text(Title ? "title" : "tooltip");
    c.reply(done(Title ? tray->set_title(text) : tray->set_tooltip(text)));
  }

  // The updater's work waits on the network: it runs off the loop.
  template <bool Install>
  static void updater(Call& c) {
    auto port = c.ops.updater_;
    if (!port) return c.reply(std::unexpected(std::string("the updater is not configured in this build")));
    const std::int64_t rid = c.args.integer("rid", -1);
    app(c).run_in_background([port, rid] { return Install ? port->download_and_install(rid) : port->check(); },
                             std::move(c.reply));
  }
};

namespace {

using H = FrameworkHandlers;

const std::pair<std::string_view, Handler> kHandlers[] = {
    {"updater|check", H::updater<false>},
    {"updater|download_and_install", H::updater<true>},
    {"window|get_all_windows", H::window_labels},
    {"window|show", H::window_do<&Window::show>},
    {"window|hide", H::window_do<&Window::hide>},
    {"window|set_focus", H::window_do<&Window::focus>},
    {"window|start_dragging", H::window_do<&Window::start_dragging>},
    {"window|set_always_on_top", H::window_on_top},
    {"window|is_visible", H::window_ask<&Window::is_visible>},
    {"window|is_always_on_top", H::window_ask<&Window::is_always_on_top>},
    {"window|is_decorated", H::window_ask<&Window::is_decorated>},
    {"window|is_resizable", H::window_ask<&Window::is_resizable>},
    {"window|is_focused", H::window_ask<&Window::is_focused>},
    {"window|is_minimized", H::window_ask<&Window::is_minimized>},
    {"window|is_maximized", H::window_ask<&Window::is_maximized>},
    {"window|is_fullscreen", H::window_always<false>},
    {"window|is_closable", H::window_always<true>},
    {"window|is_minimizable", H::window_always<true>},
    {"window|is_maximizable", H::window_always<true>},
    {"window|is_enabled", H::window_always<true>},
    {"window|title", H::window_title},
    {"window|scale_factor", H::window_scale},
    {"window|inner_size", H::window_size},
    {"window|outer_size", H::window_size},
    {"window|inner_position", H::window_position},
    {"window|outer_position", H::window_position},
    {"event|listen", H::listen},
    {"event|unlisten", H::unlisten},
    {"event|emit", H::emit<false>},
    {"event|emit_to", H::emit<true>},
    {"webview|create_webview_window", H::create_window},
    {"webview|get_all_webviews", H::window_labels},
    {"opener|open_url", H::open_url},
    {"deep-link|get_current", H::deep_links},
    {"app-actions|take_pending", H::page_actions},
    {"notification|is_permission_granted", H::notifications_granted},
    {"notification|request_permission", H::notification_state},
    {"notification|permission_state", H::notification_state},
    {"notification|check_permissions", H::notification_state},
    {"notification|notify", H::notify},
    {"notification|show", H::notify},
    {"process|exit", H::exit},
    {"process|restart", H::restart},
    {"app|name", H::app_name},
    {"app|version", H::app_version},
    {"app|identifier", H::app_identifier},
    {"app|framework_version", H::app_version},
    {"app|supports_multiple_windows", H::multiple_windows},
    {"os|hostname", H::host_name},
    {"tray|set_title", H::tray_text<true>},
    {"tray|set_tooltip", H::tray_text<false>},
};

Handler handler_for(std::string_view name) {
  for (const auto& [op, handler] : kHandlers)
    if (op == name) return handler;
  return nullptr;
}

const DeclaredCalls& op_table() {
  static const DeclaredCalls table = read_declared_calls(kFrameworkOpTable);
  return table;
}

}  // namespace

FrameworkOps::FrameworkOps(Application& app, const PermissionTable& permissions, std::string app_name,
                           std::string app_version, std::string app_id)
    : app_(app), permissions_(permissions), name_(std::move(app_name)), version_(std::move(app_version)),
      id_(std::move(app_id)) {}

const std::vector<CallSpec>& FrameworkOps::declared() { return op_table().specs; }

std::vector<std::string> FrameworkOps::table_problems() {
  std::vector<std::string> problems;
  if (!op_table().error.empty()) problems.push_back("the operation table: " + op_table().error);
  for (const auto& spec : declared())
    if (!handler_for(spec.name)) problems.push_back(spec.name + " is declared but carried out by no handler");
  for (const auto& [op, _] : kHandlers)
    if (!find_call(declared(), op)) problems.push_back(std::string(op) + " has a handler but no declaration");
  return problems;
}

void FrameworkOps::call(std::string_view caller_label, std::string_view service, std::string_view op,
                        const json& args, std::function<void(CommandReply)> reply) {
  const std::string name = std::string(service) + "|" + std::string(op);
  const CallSpec* spec = find_call(declared(), name);
  const Handler handler = spec ? handler_for(name) : nullptr;
  if (!handler) {
    // A window operation names its window before anything else, a missing one too.
    if (service == "window") {
      const auto label = DeclaredArgs(FrameworkHandlers::kLabel, args).text("label", std::string(caller_label));
      if (!app_.find_window(label)) return reply(std::unexpected("window not found: " + label));
    }
    return reply(not_supported(service, op));
  }
  Call c{*this, caller_label, DeclaredArgs(spec->args, args), std::move(reply)};
  handler(c);
}

}  // namespace kelvo::platform
