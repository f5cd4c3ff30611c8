/* The engine's floor for outbox calls made through a bridge: a bare WebKitGTK
 * view whose script-message handler runs the agent's statements (the same as
 * outbox_sqlite.c: INSERT OR IGNORE, then DELETE by id, each in its own
 * implicit transaction) on the main thread and replies at once. The page
 * makes N sequential enqueues, then N removes, and hands back the
 * milliseconds of each phase, printed as JSON. Usage: FILE N. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

/* Opened in main before the view exists and closed after the main loop returns, so on_call can
   count on an open connection. */
static sqlite3 *db;

/* A printf format whose one conversion is N, so a literal percent sign added here must be doubled.
   Each post is awaited, so calls do not overlap, and the ids the enqueues return drive the
   removes. The time stamp in the keys keeps a second run on the same file from repeating them: an
   ignored insert would skip the write being timed and yield no new id. */
static const char *page =
    "<!doctype html><html><body><script>"
    "const N = %d, post = (m) => window.webkit.messageHandlers.floor.postMessage(m);"
    "const payload = JSON.stringify({type: 'in', mode: 'office', device_id: 'bench', client_version: '0.1.0'});"
    "(async () => {"
    "  const ids = [], stamp = Date.now(), t0 = performance.now();"
    "  for (let i = 0; i < N; i++)"
    "    ids.push(await post({cmd: 'outbox_enqueue',"
    "      args: {kind: 'attendance_punch', payload, idempotencyKey: `bench-${stamp}-${i}`}}));"
    "  const t1 = performance.now();"
    "  for (const id of ids) await post({cmd: 'outbox_remove', args: {id}});"
    "  window.webkit.messageHandlers.done.postMessage("
    "    JSON.stringify({enqueue_ms: t1 - t0, remove_ms: performance.now() - t1}));"
    "})();"
    "</script></body></html>";

/* Returns a new string the caller must g_free. A property that is absent reads as undefined and
   comes back as the text "undefined", not as NULL. */
static char *string_at(JSCValue *object, const char *name) {
  JSCValue *v = jsc_value_object_get_property(object, name);
  char *s = jsc_value_to_string(v);
  g_object_unref(v);
  return s;
}

/* Prepares, steps and finalizes a statement on each call, so the page's timing includes compiling
   the SQL. Returning TRUE tells WebKit that the reply is handled here. */
static gboolean on_call(WebKitUserContentManager *m, JSCValue *msg, WebKitScriptMessageReply *reply, gpointer d) {
  (void)m; (void)d;
  char *cmd = string_at(msg, "cmd");
  JSCValue *args = jsc_value_object_get_property(msg, "args");
  sqlite3_stmt *st = NULL;
  /* Stays 0 for a remove, whose answer the page only awaits. */
  double result = 0;
  if (g_str_equal(cmd, "outbox_enqueue")) {
    char *kind = string_at(args, "kind"), *payload = string_at(args, "payload"), *key = string_at(args, "idempotencyKey");
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO outbox (kind, payload, idempotency_key) VALUES (?1, ?2, ?3)", -1, &st,
                       NULL);
    /* SQLITE_TRANSIENT makes SQLite copy the text, which lets the three strings be freed before
       the statement is finalized. */
    sqlite3_bind_text(st, 1, kind, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, payload, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, key, -1, SQLITE_TRANSIENT);
    /* With no explicit transaction, the insert is committed by the time the step returns
       SQLITE_DONE, so the reply follows the commit. */
    if (sqlite3_step(st) != SQLITE_DONE) fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db)), exit(1);
    /* The id column is an INTEGER PRIMARY KEY and so is the rowid itself. A JavaScript number is a
       double, which holds ids exactly up to 2^53. */
    result = (double)sqlite3_last_insert_rowid(db);
    g_free(kind), g_free(payload), g_free(key);
  } else {
    JSCValue *id = jsc_value_object_get_property(args, "id");
    sqlite3_prepare_v2(db, "DELETE FROM outbox WHERE id = ?1", -1, &st, NULL);
    sqlite3_bind_int64(st, 1, (sqlite3_int64)jsc_value_to_double(id));
    if (sqlite3_step(st) != SQLITE_DONE) fprintf(stderr, "delete: %s\n", sqlite3_errmsg(db)), exit(1);
    g_object_unref(id);
  }
  sqlite3_finalize(st);
  g_object_unref(args);
  g_free(cmd);
  JSCValue *answer = jsc_value_new_number(jsc_value_get_context(msg), result);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

/* Runs after both phases, as the page posts to "done" last. Quitting the main loop lets main go on
   to close the database. */
static void on_done(WebKitUserContentManager *m, WebKitJavascriptResult *result, gpointer d) {
  (void)m; (void)d;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  puts(text);
  g_free(text);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  if (argc < 3) return fprintf(stderr, "usage: outbox_bridge_floor FILE N\n"), 2;
  gtk_init(&argc, &argv);
  /* SQLITE_OPEN_NOMUTEX drops the connection's own locking, so db must not be used from two
     threads at once. SQLITE_OPEN_URI also lets FILE be a file: URI. */
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      NULL) != SQLITE_OK)
    return fprintf(stderr, "open: %s\n", sqlite3_errmsg(db)), 1;
  /* A locked database is retried for up to 5000 ms before a statement fails as busy. */
  sqlite3_busy_timeout(db, 5000);
  /* The UNIQUE key is what INSERT OR IGNORE acts on, and the defaults let the insert name just
     three columns. */
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
               "payload TEXT NOT NULL, idempotency_key TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL DEFAULT "
               "(datetime('now')), attempts INTEGER NOT NULL DEFAULT 0);",
               NULL, NULL, NULL);
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  /* In the page, postMessage to "floor" gives a promise that resolves with on_call's answer;
     "done" is one-way. */
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "done");
  /* The detail after "::" must match the name registered above, or the callback is not reached. */
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_call), NULL);
  g_signal_connect(manager, "script-message-received::done", G_CALLBACK(on_done), NULL);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 520);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  char *html = g_strdup_printf(page, atoi(argv[2]));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "http://127.0.0.1/");
  g_free(html);
  gtk_main();
  sqlite3_close(db);
  return 0;
}
