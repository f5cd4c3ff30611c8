/* The engine's floor for idle CPU and memory: a bare WebKitGTK view showing
 * URL in a window of the agent's size, left alone until it is terminated.
 * With --hidden the window is hidden once the page has loaded, as the agent's
 * main window is for most of the day. It has the agent's web settings: it
 * paints without accelerated compositing and uses the document-viewer cache
 * model. Usage: URL [--hidden]. */
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean hide_when_loaded;

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_FINISHED && hide_when_loaded) gtk_widget_hide(GTK_WIDGET(window));
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return g_printerr("usage: idle_floor URL [--hidden]\n"), 2;
  hide_when_loaded = argc > 2 && strcmp(argv[2], "--hidden") == 0;
  webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget *view = webkit_web_view_new();
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 520);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
