/* The engine's floor for a bridge round trip: a bare WebKitGTK view whose
 * script-message handler replies at once. The page makes N sequential calls
 * in batches of B (the page clock is coarse) and hands back each batch's mean
 * latency in milliseconds, printed as JSON.
 *
 * With --automation (WebKitWebDriver launches it so) the view is controlled by
 * automation and the page makes no calls of its own: the benchmark runs the
 * same timing loop through WebDriver, as it does on the agent's page, so both
 * sides carry the same automation cost. */
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char *page =
    "<!doctype html><html><body><script>"
    "const N = %d, B = %d; const lat = []; if (N > 0)"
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

static WebKitWebView *the_view;

static WebKitWebView *on_create_web_view(WebKitAutomationSession *s, gpointer d) {
  (void)s; (void)d;
  return the_view;
}

static void on_automation_started(WebKitWebContext *c, WebKitAutomationSession *session, gpointer d) {
  (void)c; (void)d;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bridge-floor");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  gboolean automation = argc > 1 && g_str_equal(argv[1], "--automation");
  int n = automation ? 0 : argc > 1 ? atoi(argv[1]) : 10000, batch = argc > 2 ? atoi(argv[2]) : 10;
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "done");
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_call), NULL);
  if (automation) {
    webkit_web_context_set_automation_allowed(webkit_web_context_get_default(), TRUE);
    g_signal_connect(webkit_web_context_get_default(), "automation-started", G_CALLBACK(on_automation_started), NULL);
  } else {
    g_signal_connect(manager, "script-message-received::done", G_CALLBACK(on_done), NULL);
  }
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                            "is-controlled-by-automation", automation, NULL));
  the_view = WEBKIT_WEB_VIEW(view);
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
