// The application's D-Bus actions (for launchers, docks, notification buttons
// and `gapplication action`) and the launch options that hand one to the
// running agent, both as the action table declares them (shell/app_actions.h).
// "open" and "quit" do what the tray menu's two items do; the page carries out
// the others (gtk_app_page_actions.cpp).
#include "platform/linux/gtk_app.h"
#include "shell/glib_ptr.h"

#include <iostream>

namespace kelvo::platform::linux_backend {

void GtkApp::add_launch_options() {
  auto* app = G_APPLICATION(gtk_app_);
  for (const auto& o : context_.actions.options())
    g_application_add_main_option(app, o.name.c_str(), 0, G_OPTION_FLAG_NONE,
                                  o.values.empty() ? G_OPTION_ARG_NONE : G_OPTION_ARG_STRING, o.help.c_str(),
                                  o.values.empty() ? nullptr : o.values.c_str());
  g_signal_connect(gtk_app_, "handle-local-options", G_CALLBACK(on_local_options), this);
}

gint GtkApp::on_local_options(GApplication* app, GVariantDict* options, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const auto given = [options](const LaunchOption& o) -> std::optional<std::string> {
    if (o.values.empty())
      return g_variant_dict_contains(options, o.name.c_str()) ? std::optional<std::string>("") : std::nullopt;
    const char* value = nullptr;
    if (!g_variant_dict_lookup(options, o.name.c_str(), "&s", &value)) return std::nullopt;
    return std::string(value);
  };
  const auto requested = self->context_.actions.requested(given);
  if (!requested) {
    std::cerr << requested.error() << std::endl;
    return 1;
  }
  if (requested->empty()) return -1;  // an ordinary launch
  const AppAction& action = *self->context_.actions.find(*requested);
  GError* raw = nullptr;
  if (!g_application_register(app, nullptr, &raw)) {
    GErrorPtr error(raw);
    std::cerr << error_text("cannot reach the running agent", error.get()) << std::endl;
    return 1;
  }
  if (g_application_get_is_remote(app)) {
    g_action_group_activate_action(G_ACTION_GROUP(app), action.name.c_str(), nullptr);
    return 0;
  }
  // No agent was running: there is nothing to quit; "open" starts one with its window shown, the
  // others start one and then carry out the action.
  if (action.menu_item == "quit") {
    g_application_quit(app);  // registering ran start-up, which holds the application
    return 0;
  }
  if (action.menu_item == "show") self->open_at_start_ = true;
  else self->hold_page_action(action.name);  // the page takes it once it has loaded and knows who is signed in
  return -1;
}

void GtkApp::add_actions() {
  for (const auto& a : context_.actions.actions()) {
    GObjectPtr<GSimpleAction> action(g_simple_action_new(a.name.c_str(), nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(a.menu_item.empty() ? on_page_action : on_action), this);
    g_action_map_add_action(G_ACTION_MAP(gtk_app_), G_ACTION(action.get()));
  }
}

void GtkApp::on_action(GSimpleAction* action, GVariant*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const std::string& id = self->context_.actions.find(g_action_get_name(G_ACTION(action)))->menu_item;
  if (!self->started_) {
    // Before set-up there is no window yet: show it once there is one.
    if (id == "show") self->open_at_start_ = true;
    else self->exit(0);
    return;
  }
  if (self->hooks_.menu_event) self->hooks_.menu_event(*self, id);
}

}  // namespace kelvo::platform::linux_backend
