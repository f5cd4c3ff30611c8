// The actions the main window's page carries out as its buttons do: start or
// stop the timer, punch in or out, show the mini timer, resume after an idle
// stop (config/actions.json names them). Launchers, keyboard shortcuts and
// scripts reach them over D-Bus (`gapplication action`) or by the launch
// options. The page may not be loaded yet, or still restoring the session:
// each action is held here until the page takes it, so none runs twice or is
// lost on the way.
#include "platform/linux/gtk_app.h"

namespace kelvo::platform::linux_backend {
namespace {

constexpr const char* kPendingEvent = "app-actions://pending";

}  // namespace

void GtkApp::on_page_action(GSimpleAction* action, GVariant*, gpointer data) {
  static_cast<GtkApp*>(data)->hold_page_action(g_action_get_name(G_ACTION(action)));
}

void GtkApp::hold_page_action(std::string name) {
  page_actions_.push_back(std::move(name));
  // Before set-up there is no page to tell: it takes what is held once it has loaded.
  if (started_) emit(kPendingEvent, nullptr);
}

}  // namespace kelvo::platform::linux_backend
