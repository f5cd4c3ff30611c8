#include "platform/linux/web_window.h"

#include "platform/linux/gtk_app.h"
#include "shell/bridge_protocol.h"
#include "shell/glib_ptr.h"

namespace kelvo::platform::linux_backend {
namespace {

bool is_own_uri(std::string_view uri) { return uri.starts_with(std::string(kOrigin) + "/"); }

// The command's value as the page's promise resolves with it. Scalars are made
// directly; only objects and arrays take the engine's JSON parser.
JSCValue* to_page_value(JSCContext* ctx, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return jsc_value_new_null(ctx);
    case nlohmann::json::value_t::boolean: return jsc_value_new_boolean(ctx, v.get<bool>());
    case nlohmann::json::value_t::string: return jsc_value_new_string(ctx, v.get_ref<const std::string&>().c_str());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return jsc_value_new_number(ctx, v.get<double>());
    default: return jsc_value_new_from_json(ctx, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
}

}  // namespace

WebWindow::WebWindow(GtkApp& app, GtkApplication* gtk_app, WebKitWebContext* context, const WindowOptions& o,
                     bool automation)
    : app_(app), label_(o.label), on_top_(o.always_on_top), focus_on_map_(o.focus) {
  auto* manager = webkit_user_content_manager_new();
  const char* allow[] = {"kelvo-app://localhost/*", nullptr};
  auto* script = webkit_user_script_new(bridge_client_script(app.bridge_key(), label_, kHandlerName).c_str(),
                                        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  auto* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Small static screens with one ticking figure: painting just what changed
  // costs a fraction of compositing the whole view each frame (and keeps no
  // GL context per window), which matters for an agent open all day.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef KELVO_TEST_BUILD
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);  // the update tests read page warnings
#endif
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "authenticate",
                   G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) -> gboolean {
                     return static_cast<WebWindow*>(self)->app_.handle_authentication(request);
                   }),
                   this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {}), nullptr);

  window_ = GTK_WINDOW(gtk_application_window_new(gtk_app));
  gtk_window_set_title(window_, o.title.c_str());
  gtk_window_set_role(window_, o.label.c_str());
  gtk_widget_set_size_request(GTK_WIDGET(view_), o.width, o.height);
  gtk_window_set_default_size(window_, o.width, o.height);
  gtk_window_set_resizable(window_, o.resizable);
  gtk_window_set_decorated(window_, o.decorations);
  gtk_window_set_keep_above(window_, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, o.skip_taskbar);
  gtk_window_set_focus_on_map(window_, o.focus);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_object_ref(window_);  // windows live until the application ends
  if (o.visible) show();
}

WebWindow::~WebWindow() {
  if (window_) {
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
}

void WebWindow::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void WebWindow::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool WebWindow::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && is_own_uri(uri);
}

void WebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}
void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void WebWindow::unminimize() { gtk_window_deiconify(window_); }
void WebWindow::minimize() { gtk_window_iconify(window_); }

void WebWindow::show_minimized() {
  // Iconified before it maps, X11 maps it straight into the taskbar, never
  // shown on screen. GTK's Wayland backend sends the request only once the
  // window has a surface, hence the second call after showing.
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_window_iconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_iconify(window_);
  gtk_window_set_focus_on_map(window_, focus_on_map_);
}
void WebWindow::set_skip_taskbar(bool skip) { gtk_window_set_skip_taskbar_hint(window_, skip); }
void WebWindow::focus() { gtk_window_present_with_time(window_, GDK_CURRENT_TIME); }
void WebWindow::set_always_on_top(bool on_top) {
  on_top_ = on_top;
  gtk_window_set_keep_above(window_, on_top);
}

void WebWindow::start_dragging() {
  // Moves the borderless window with the pointer, as a title bar would.
  auto* display = gtk_widget_get_display(GTK_WIDGET(window_));
  auto* seat = gdk_display_get_default_seat(display);
  auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

bool WebWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool WebWindow::is_decorated() const { return gtk_window_get_decorated(window_); }
bool WebWindow::is_resizable() const { return gtk_window_get_resizable(window_); }
bool WebWindow::is_focused() const { return gtk_window_is_active(window_); }
bool WebWindow::is_minimized() const { return minimized_; }
bool WebWindow::is_maximized() const { return maximized_; }
std::string WebWindow::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}
std::pair<int, int> WebWindow::inner_size() const {
  return {gtk_widget_get_allocated_width(GTK_WIDGET(view_)), gtk_widget_get_allocated_height(GTK_WIDGET(view_))};
}
std::pair<int, int> WebWindow::outer_position() const {
  gint x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}
double WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  return w->app_.handle_close_request(*w) ? TRUE : FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->minimized_ = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  w->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  return FALSE;
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  GCharPtr text(jsc_value_to_json(message, 0));
  webkit_script_message_reply_ref(reply);
  GObjectPtr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
  // A value resolves the page's promise; an error text rejects it (the client
  // turns the rejection back into the plain text).
  auto send = [reply, ctx = std::shared_ptr<JSCContext>(context.release(), g_object_unref)](
                  const nlohmann::json& answer) {
    if (answer.value("ok", false)) {
      GObjectPtr<JSCValue> value(to_page_value(ctx.get(), answer["value"]));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      const auto* error = answer.contains("error") ? answer["error"].get_ptr<const std::string*>() : nullptr;
      webkit_script_message_reply_return_error_message(reply, error ? error->c_str() : "refused");
    }
    webkit_script_message_reply_unref(reply);
  };
  w->app_.handle_bridge_message(*w, text ? text.get() : "", std::move(send));
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* w = static_cast<WebWindow*>(self);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own_uri(target) || target == "about:blank" || target == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else leaves the app: to the system's browser when the opener allows it.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) && w->app_.context().permissions.opener_allows(target))
    (void)w->app_.open_external(target);
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace kelvo::platform::linux_backend
