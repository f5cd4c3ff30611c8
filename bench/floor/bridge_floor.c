/* The engine's floor for a bridge round trip: a bare WebKitGTK view whose
 * script-message handler replies at once. The page makes N sequential calls
 * in batches of B (the page clock is coarse) and hands back each batch's mean
 * latency in milliseconds, printed as JSON. */
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char *page =
    "<!doctype html><html><body><script>"
    "const N = %d, B = %d; const lat = [];"
    "(async () => {"
    "  for (let i = 0; i < N; i += B) {"
    "    const t = performance.now();"
    "    for (let j = 0; j < B; j++)"
    "      await window.webkit.messageHandlers.floor.postMessage({cmd: 'get_platform', args: {}});"
    "    lat.push((performance.now() - t) / B);"
    "  }"
    "  window.webkit.messageHandlers.done.postMessage(JSON.stringify(lat));"
    "})();"
    "</script></body></html>";

static gboolean on_call(WebKitUserContentManager *m, JSCValue *msg, WebKitScriptMessageReply *reply, gpointer d) {
  (void)m; (void)d;
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(msg), "linux");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_done(WebKitUserContentManager *m, WebKitJavascriptResult *result, gpointer d) {
  (void)m; (void)d;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  puts(text);
  g_free(text);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  int n = argc > 1 ? atoi(argv[1]) : 10000, batch = argc > 2 ? atoi(argv[2]) : 10;
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "done");
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_call), NULL);
  g_signal_connect(manager, "script-message-received::done", G_CALLBACK(on_done), NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 520);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  char *html = g_strdup_printf(page, n, batch);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "http://127.0.0.1/");
  g_free(html);
  gtk_main();
  return 0;
}
