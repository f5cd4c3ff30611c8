// The application's D-Bus actions "open" and "quit" (the tray menu's two items,
// for launchers, docks and `gapplication action`), and the launch options
// --open / --quit that the desktop file's actions run, which hand the action
// to the running agent, as the page actions' options do (gtk_app_page_actions.cpp).
#include "platform/linux/gtk_app.h"
#include "shell/glib_ptr.h"

#include <iostream>
#include <string_view>

namespace kelvo::platform::linux_backend {
namespace {

// Action name → id of the tray menu item it stands for.
const char* menu_id_of(std::string_view action) {
  if (action == "open") return "show";
  if (action == "quit") return "quit";
  return nullptr;
}

}  // namespace

void GtkApp::add_launch_options() {
  auto* app = G_APPLICATION(gtk_app_);
  g_application_add_main_option(app, "open", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Show the window of the running agent, starting it if needed", nullptr);
  g_application_add_main_option(app, "quit", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, "Quit the running agent",
                                nullptr);
  add_page_action_options();
  g_signal_connect(gtk_app_, "handle-local-options", G_CALLBACK(on_local_options), this);
}

gint GtkApp::on_local_options(GApplication* app, GVariantDict* options, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const auto page_action = page_action_of(options);
  if (!page_action) {
    std::cerr << page_action.error() << std::endl;
    return 1;
  }
  const char* action = g_variant_dict_contains(options, "quit")   ? "quit"
                       : g_variant_dict_contains(options, "open") ? "open"
                       : !page_action->empty()                    ? page_action->c_str()
                                                                  : nullptr;
  if (!action) return -1;  // an ordinary launch
  GError* raw = nullptr;
  if (!g_application_register(app, nullptr, &raw)) {
    GErrorPtr error(raw);
    std::cerr << error_text("cannot reach the running agent", error.get()) << std::endl;
    return 1;
  }
  if (g_application_get_is_remote(app)) {
    g_action_group_activate_action(G_ACTION_GROUP(app), action, nullptr);
    return 0;
  }
  // No agent was running: there is nothing to quit; "open" starts one with its window shown, the
  // others start one and then carry out the action.
  if (std::string_view(action) == "quit") {
    g_application_quit(app);  // registering ran start-up, which holds the application
    return 0;
  }
  if (std::string_view(action) == "open") self->open_at_start_ = true;
  else self->hold_page_action(action);  // the page takes it once it has loaded and knows who is signed in
  return -1;
}

void GtkApp::add_actions() {
  static const GActionEntry entries[] = {
      {"open", on_action, nullptr, nullptr, nullptr, {}},
      {"quit", on_action, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(gtk_app_), entries, G_N_ELEMENTS(entries), this);
  add_page_actions();
}

void GtkApp::on_action(GSimpleAction* action, GVariant*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const char* id = menu_id_of(g_action_get_name(G_ACTION(action)));
  if (!id) return;
  if (!self->started_) {
    // Before set-up there is no window yet: show it once there is one.
    if (std::string_view(id) == "show") self->open_at_start_ = true;
    else self->exit(0);
    return;
  }
  if (self->hooks_.menu_event) self->hooks_.menu_event(*self, id);
}

}  // namespace kelvo::platform::linux_backend
