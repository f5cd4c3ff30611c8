// The actions the main window's page carries out as its buttons do: start or
// stop the timer, punch in or out, show the mini timer, resume after an idle stop. Launchers, keyboard
// shortcuts and scripts reach them over D-Bus (`gapplication action`) or by
// the launch options --toggle-timer, --punch and --mini-timer. The page may
// not be loaded yet, or still restoring the session: each action is held
// here until the page takes it, so none runs twice or is lost on the way.
#include "platform/linux/gtk_app.h"

#include <string_view>

namespace kelvo::platform::linux_backend {
namespace {

constexpr const char* kPendingEvent = "app-actions://pending";

}  // namespace

void GtkApp::add_page_action_options() {
  auto* app = G_APPLICATION(gtk_app_);
  g_application_add_main_option(app, "toggle-timer", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Stop the running timer, or start one on the most recent task", nullptr);
  g_application_add_main_option(app, "punch", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
                                "Punch in at the office or from home, or punch out", "office|wfh|out");
  g_application_add_main_option(app, "mini-timer", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, "Show the mini timer",
                                nullptr);
}

std::expected<std::string, std::string> GtkApp::page_action_of(GVariantDict* options) {
  if (g_variant_dict_contains(options, "toggle-timer")) return "toggle-timer";
  if (g_variant_dict_contains(options, "mini-timer")) return "show-mini-timer";
  const char* punch = nullptr;
  if (!g_variant_dict_lookup(options, "punch", "&s", &punch)) return std::string();
  const std::string_view how(punch);
  if (how == "office" || how == "wfh") return "punch-in-" + std::string(how);
  if (how == "out") return "punch-out";
  return std::unexpected("--punch takes office, wfh or out, not \"" + std::string(how) + "\"");
}

void GtkApp::add_page_actions() {
  static const GActionEntry entries[] = {
      {"toggle-timer", on_page_action, nullptr, nullptr, nullptr, {}},
      // What toggle-timer starts, and nothing when a timer already runs: the button of a
      // reminder that was on screen while a timer got started must not stop that timer.
      {"start-timer", on_page_action, nullptr, nullptr, nullptr, {}},
      {"punch-in-office", on_page_action, nullptr, nullptr, nullptr, {}},
      {"punch-in-wfh", on_page_action, nullptr, nullptr, nullptr, {}},
      {"punch-out", on_page_action, nullptr, nullptr, nullptr, {}},
      {"show-mini-timer", on_page_action, nullptr, nullptr, nullptr, {}},
      // The idle notification's button: starts the timer the idle stop ended, never stops one.
      {"resume-timer", on_page_action, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(gtk_app_), entries, G_N_ELEMENTS(entries), this);
}

void GtkApp::on_page_action(GSimpleAction* action, GVariant*, gpointer data) {
  static_cast<GtkApp*>(data)->hold_page_action(g_action_get_name(G_ACTION(action)));
}

void GtkApp::hold_page_action(std::string name) {
  page_actions_.push_back(std::move(name));
  // Before set-up there is no page to tell: it takes what is held once it has loaded.
  if (started_) emit(kPendingEvent, nullptr);
}

}  // namespace kelvo::platform::linux_backend
