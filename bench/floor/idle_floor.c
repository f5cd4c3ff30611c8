/* The engine's floor for idle CPU and memory: a bare WebKitGTK view showing
 * URL in a window of the agent's size, left alone until it is terminated.
 * With --hidden the window is hidden once the page has loaded, as the agent's
 * main window is for most of the day. It has the agent's engine settings: it
 * paints without accelerated compositing, uses the document-viewer cache
 * model, runs JavaScriptCore without its JIT and its collector on one thread,
 * and checks its processes' memory every five minutes; with --engine-defaults
 * it keeps the engine's own memory check (every 30 s), JIT and collector
 * threads, for reference. Usage: URL [--hidden] [--engine-defaults]. */
#include <string.h>
#include <webkit2/webkit2.h>

#include "engine_environment.h"

static gboolean hide_when_loaded;

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_FINISHED && hide_when_loaded) gtk_widget_hide(GTK_WIDGET(window));
}

int main(int argc, char **argv) {
  if (argc < 2) return g_printerr("usage: idle_floor URL [--hidden] [--engine-defaults]\n"), 2;
  gboolean engine_defaults = FALSE;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--hidden") == 0) hide_when_loaded = TRUE;
    else if (strcmp(argv[i], "--engine-defaults") == 0) engine_defaults = TRUE;
    else return g_printerr("idle_floor: unknown option %s\n", argv[i]), 2;
  }
  /* Before anything starts a thread; the engine's helper processes inherit it. */
  if (!engine_defaults) set_agent_engine_environment();
  gtk_init(&argc, &argv);
  WebKitMemoryPressureSettings *memory = webkit_memory_pressure_settings_new();
  if (!engine_defaults) {
    webkit_memory_pressure_settings_set_poll_interval(memory, 300);
    webkit_website_data_manager_set_memory_pressure_settings(memory);
  }
  WebKitWebContext *context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings",
                                                              engine_defaults ? NULL : memory, NULL));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget *view = webkit_web_view_new_with_context(context);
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
