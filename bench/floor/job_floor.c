/* The job's floor for wake-ups: what the hidden agent's periodic work costs
 * when nothing else wakes. A bare WebKitGTK view with the agent's engine
 * settings, hidden once loaded, whose page is served from the agent's own
 * origin (so the backend's CORS answers it the same way) and runs the
 * agent's loops on their periods with one shared timer: every 30 s the status
 * requests (GET each of GET_PATHS with the agent's headers: bearer token,
 * workspace, device) and the reachability
 * probe shares that wake, every 15 s otherwise a probe (OPTIONS PROBE_PATH),
 * every 10 s the outbox count turn, every 30 s the idle check (a bridge call),
 * and at SAMPLE_SECONDS an activity sample (two bridge calls and an upload).
 * Bridge calls are answered at once by a script-message handler.
 * Usage: API_BASE HEADERS_JSON PROBE_PATH SAMPLE_SECONDS GET_PATH... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "engine_environment.h"

static const char *page_template =
    "<!doctype html><title>Kelvo Time</title><p>Kelvo Time</p><script>"
    "const api = %s, auth = {headers: %s}, probePath = %s, gets = %s, sampleMs = %d * 1000;"
    "const bridge = (cmd) => window.webkit.messageHandlers.kelvo.postMessage({cmd});"
    "let lastStatus = 0;"
    "const status = () => { lastStatus = Date.now();"
    "  return Promise.allSettled(gets.map((p) => fetch(api + p, auth).then((r) => r.text()))); };"
    "const probe = () => { if (Date.now() - lastStatus > 1000) fetch(api + probePath, {method: 'OPTIONS'}).catch(() => {}); };"
    "const sample = async () => { await bridge('get_foreground_app_name'); await bridge('outbox_enqueue');"
    "  fetch(api + '/activity-intervals/batch', {method: 'POST', headers: {...auth.headers, 'Content-Type': 'application/json'},"
    "    body: '{\"intervals\": []}'}).catch(() => {}); };"
    "const loops = [[30000, status], [15000, probe], [10000, () => {}], [30000, () => bridge('get_idle_seconds')],"
    "  [sampleMs, sample]].map(([period, run]) => ({period, run, due: Date.now() + period}));"
    "function wake() { const now = Date.now(); const due = loops.filter((l) => l.due <= now + 1000);"
    "  for (const l of due) l.due += l.period; arm(); for (const l of due) l.run(); }"
    "function arm() { setTimeout(wake, Math.max(0, Math.min(...loops.map((l) => l.due)) - Date.now())); }"
    "status(); arm();"
    "</script>";

static char *page;

static gboolean on_call(WebKitUserContentManager *m, JSCValue *msg, WebKitScriptMessageReply *reply, gpointer d) {
  (void)m; (void)d;
  JSCValue *answer = jsc_value_new_number(jsc_value_get_context(msg), 0);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_scheme_request(WebKitURISchemeRequest *request, gpointer d) {
  (void)d;
  GInputStream *stream = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(page), "text/html");
  g_object_unref(stream);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_hide(GTK_WIDGET(window));
}

static char *js_string(const char *text) {
  char *escaped = g_strescape(text, NULL), *quoted = g_strdup_printf("'%s'", escaped);
  g_free(escaped);
  return quoted;
}

int main(int argc, char **argv) {
  if (argc < 6) return g_printerr("usage: job_floor API_BASE HEADERS_JSON PROBE_PATH SAMPLE_SECONDS GET_PATH...\n"), 2;
  set_agent_engine_environment();
  gtk_init(&argc, &argv);
  GString *gets = g_string_new("[");
  for (int i = 5; i < argc; ++i) {
    char *quoted = js_string(argv[i]);
    g_string_append_printf(gets, "%s%s", i > 5 ? "," : "", quoted);
    g_free(quoted);
  }
  g_string_append(gets, "]");
  char *api = js_string(argv[1]), *probe = js_string(argv[3]);
  page = g_strdup_printf(page_template, api, argv[2], probe, gets->str, atoi(argv[4]));  /* JSON is a JS literal */
  g_free(api), g_free(probe), g_string_free(gets, TRUE);

  WebKitMemoryPressureSettings *memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, 300);
  webkit_website_data_manager_set_memory_pressure_settings(memory);
  WebKitWebContext *context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, NULL));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "kelvo-app", on_scheme_request, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kelvo-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kelvo-app");
  WebKitUserContentManager *scripts = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "kelvo", NULL);
  g_signal_connect(scripts, "script-message-with-reply-received::kelvo", G_CALLBACK(on_call), NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", scripts, NULL));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 520);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kelvo-app://localhost/index.html");
  gtk_main();
  return 0;
}
