/* The job's floor for wake-ups: what the hidden agent's periodic work costs
 * when nothing else wakes. A bare WebKitGTK view with the agent's engine
 * settings, hidden once loaded, whose page is served from the agent's own
 * origin (so the backend's CORS answers it the same way) and runs the
 * agent's loops on their periods with one shared timer: every 30 s the status
 * requests (GET each of GET_PATHS with the agent's headers: bearer token,
 * workspace, device) and the reachability
 * probe shares that wake, every 15 s otherwise a probe (OPTIONS PROBE_PATH),
 * every 30 s the idle check (a bridge call),
 * and at SAMPLE_SECONDS an activity sample (two bridge calls and an upload).
 * The outbox count has no turn: with nothing queued it makes no call.
 * Bridge calls are answered at once by a script-message handler.
 *
 * With --native-requests the page makes the same requests through the bridge
 * instead: one call per turn, whose requests this process makes with libsoup
 * and answers with their statuses and bodies once all are done. It measures
 * what the same job costs when the engine's network process and its IPC are
 * out of the requests' way.
 * Usage: [--native-requests] API_BASE HEADERS_JSON PROBE_PATH SAMPLE_SECONDS GET_PATH... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "engine_environment.h"

static const char *page_template =
    "<!doctype html><title>Kelvo Time</title><p>Kelvo Time</p><script>"
    "const api = %s, auth = {headers: %s}, probePath = %s, gets = %s, sampleMs = %d * 1000, native = %d;"
    "const bridge = (cmd) => window.webkit.messageHandlers.kelvo.postMessage({cmd});"
    "const send = (list) => native"
    "  ? window.webkit.messageHandlers.kelvo.postMessage({cmd: 'requests', list: list.map((r) => ({...r, url: api + r.path}))})"
    "  : Promise.allSettled(list.map((r) => fetch(api + r.path, r).then((x) => x.text())));"
    "let lastStatus = 0;"
    "const status = () => { lastStatus = Date.now();"
    "  return send(gets.map((path) => ({method: 'GET', path, headers: auth.headers}))); };"
    "const probe = () => { if (Date.now() - lastStatus > 1000) send([{method: 'OPTIONS', path: probePath, headers: {}}]).catch(() => {}); };"
    "const sample = async () => { await bridge('get_foreground_app_name'); await bridge('outbox_enqueue');"
    "  send([{method: 'POST', path: '/activity-intervals/batch', headers: {...auth.headers, 'Content-Type': 'application/json'},"
    "    body: '{\"intervals\": []}'}]).catch(() => {}); };"
    "const loops = [[30000, status], [15000, probe], [30000, () => bridge('get_idle_seconds')],"
    "  [sampleMs, sample]].map(([period, run]) => ({period, run, due: Date.now() + period}));"
    "function wake() { const now = Date.now(); const due = loops.filter((l) => l.due <= now + 1000);"
    "  for (const l of due) l.due += l.period; arm(); for (const l of due) l.run(); }"
    "function arm() { setTimeout(wake, Math.max(0, Math.min(...loops.map((l) => l.due)) - Date.now())); }"
    "status(); arm();"
    "</script>";

static char *page;
static SoupSession *session;

/* One bridge call's requests: answered once the last of them is done. */
typedef struct {
  WebKitScriptMessageReply *reply;
  JSCContext *context;
  JSCValue *answers;
  int pending;
} Batch;

typedef struct {
  Batch *batch;
  SoupMessage *message;
  guint index;
} Request;

static char *string_property(JSCValue *object, const char *name) {
  JSCValue *value = jsc_value_object_get_property(object, name);
  char *text = jsc_value_is_string(value) ? jsc_value_to_string(value) : NULL;
  g_object_unref(value);
  return text;
}

static void batch_done(Batch *batch) {
  if (--batch->pending > 0) return;
  webkit_script_message_reply_return_value(batch->reply, batch->answers);
  webkit_script_message_reply_unref(batch->reply);
  g_object_unref(batch->answers), g_object_unref(batch->context);
  g_free(batch);
}

static void answer_one(Request *request, guint status, GBytes *body) {
  Batch *batch = request->batch;
  JSCValue *answer = jsc_value_new_object(batch->context, NULL, NULL);
  JSCValue *status_value = jsc_value_new_number(batch->context, status);
  gsize size = 0;
  const char *data = body ? g_bytes_get_data(body, &size) : "";
  char *text = g_strndup(data ? data : "", size);
  JSCValue *body_value = jsc_value_new_string(batch->context, text);
  jsc_value_object_set_property(answer, "status", status_value);
  jsc_value_object_set_property(answer, "body", body_value);
  jsc_value_object_set_property_at_index(batch->answers, request->index, answer);
  g_object_unref(body_value), g_object_unref(status_value), g_object_unref(answer), g_free(text);
  if (request->message) g_object_unref(request->message);
  g_free(request);
  batch_done(batch);
}

static void on_sent(GObject *source, GAsyncResult *result, gpointer data) {
  Request *request = data;
  GBytes *body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, NULL);
  answer_one(request, body ? soup_message_get_status(request->message) : 0, body);
  if (body) g_bytes_unref(body);
}

static void send_one(Batch *batch, guint index, JSCValue *item) {
  Request *request = g_new0(Request, 1);
  request->batch = batch, request->index = index;
  char *method = string_property(item, "method"), *url = string_property(item, "url");
  char *body = string_property(item, "body");
  request->message = method && url ? soup_message_new(method, url) : NULL;
  if (!request->message) {
    answer_one(request, 0, NULL);
  } else {
    JSCValue *headers = jsc_value_object_get_property(item, "headers");
    char **names = jsc_value_is_object(headers) ? jsc_value_object_enumerate_properties(headers) : NULL;
    SoupMessageHeaders *out = soup_message_get_request_headers(request->message);
    for (char **name = names; name && *name; ++name) {
      char *value = string_property(headers, *name);
      if (value) soup_message_headers_append(out, *name, value);
      g_free(value);
    }
    g_strfreev(names), g_object_unref(headers);
    if (body) {
      GBytes *bytes = g_bytes_new(body, strlen(body));
      soup_message_set_request_body_from_bytes(request->message, NULL, bytes);
      g_bytes_unref(bytes);
    }
    soup_session_send_and_read_async(session, request->message, G_PRIORITY_DEFAULT, NULL, on_sent, request);
  }
  g_free(method), g_free(url), g_free(body);
}

static void send_requests(JSCValue *list, WebKitScriptMessageReply *reply) {
  JSCValue *length = jsc_value_object_get_property(list, "length");
  int count = jsc_value_is_number(length) ? jsc_value_to_int32(length) : 0;
  g_object_unref(length);
  Batch *batch = g_new0(Batch, 1);
  batch->reply = webkit_script_message_reply_ref(reply);
  batch->context = g_object_ref(jsc_value_get_context(list));
  batch->answers = jsc_value_new_array(batch->context, G_TYPE_NONE);
  batch->pending = count + 1;  /* held until every request is sent */
  for (int i = 0; i < count; ++i) {
    JSCValue *item = jsc_value_object_get_property_at_index(list, (guint)i);
    send_one(batch, (guint)i, item);
    g_object_unref(item);
  }
  batch_done(batch);
}

static gboolean on_call(WebKitUserContentManager *m, JSCValue *msg, WebKitScriptMessageReply *reply, gpointer d) {
  (void)m; (void)d;
  char *cmd = string_property(msg, "cmd");
  gboolean requests = g_strcmp0(cmd, "requests") == 0;
  g_free(cmd);
  if (requests) {
    JSCValue *list = jsc_value_object_get_property(msg, "list");
    send_requests(list, reply);
    g_object_unref(list);
    return TRUE;
  }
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
  gboolean native = argc > 1 && strcmp(argv[1], "--native-requests") == 0;
  if (native) argv[1] = argv[0], ++argv, --argc;
  if (argc < 6)
    return g_printerr("usage: job_floor [--native-requests] API_BASE HEADERS_JSON PROBE_PATH SAMPLE_SECONDS GET_PATH...\n"), 2;
  set_agent_engine_environment();
  gtk_init(&argc, &argv);
  session = soup_session_new();
  GString *gets = g_string_new("[");
  for (int i = 5; i < argc; ++i) {
    char *quoted = js_string(argv[i]);
    g_string_append_printf(gets, "%s%s", i > 5 ? "," : "", quoted);
    g_free(quoted);
  }
  g_string_append(gets, "]");
  char *api = js_string(argv[1]), *probe = js_string(argv[3]);
  page = g_strdup_printf(page_template, api, argv[2], probe, gets->str, atoi(argv[4]), native ? 1 : 0);  /* JSON is a JS literal */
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
