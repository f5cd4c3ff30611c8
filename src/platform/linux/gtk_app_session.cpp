// What the desktop session allows and how the agent came into it: the launch
// option --background that the autostart entry uses, whether windows can be
// kept on top, and folder watches.
#include "platform/linux/folder_watch.h"
#include "platform/linux/gtk_app.h"
#include "shell/glib_ptr.h"

#include <gdk/gdkwayland.h>

#include <iostream>

namespace kelvo::platform::linux_backend {

void GtkApp::add_background_option() {
  g_application_add_main_option(G_APPLICATION(gtk_app_), "background", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Start without showing the window, as at login", nullptr);
  // A handler of its own: the signal goes on to the next handler while one answers -1.
  g_signal_connect(gtk_app_, "handle-local-options", G_CALLBACK(on_background_option), this);
}

gint GtkApp::on_background_option(GApplication* app, GVariantDict* options, gpointer data) {
  if (!g_variant_dict_contains(options, "background")) return -1;
  GError* raw = nullptr;
  if (!g_application_register(app, nullptr, &raw)) {
    GErrorPtr error(raw);
    std::cerr << error_text("cannot reach the running agent", error.get()) << std::endl;
    return 1;
  }
  // An agent already runs: a start at login leaves it as it is, window and all.
  if (g_application_get_is_remote(app)) return 0;
  static_cast<GtkApp*>(data)->background_ = true;
  return -1;
}

// GTK's Wayland backend has no way to ask for it (the shell protocol offers
// none), so the request would do nothing; under X11, Xwayland included, the
// window manager is asked through _NET_WM_STATE_ABOVE.
bool GtkApp::can_keep_windows_on_top() const {
  auto* display = gdk_display_get_default();
  return !(display && GDK_IS_WAYLAND_DISPLAY(display));
}

void GtkApp::watch_folder(const std::filesystem::path& folder, std::function<void()> on_change) {
  folder_watches_.push_back(std::make_unique<FolderWatch>(folder, std::move(on_change)));
}

}  // namespace kelvo::platform::linux_backend
