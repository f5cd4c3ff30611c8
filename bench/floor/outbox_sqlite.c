/* The floor for the outbox: the agent's own statements (schema, open flags,
 * busy timeout, INSERT OR IGNORE then DELETE by id, each in its own implicit
 * transaction) through the sqlite3 C API, on a database in DIR. Prints the
 * milliseconds of the N enqueues and of the N removes. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void check(int rc, sqlite3 *db, const char *what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
  }
}

int main(int argc, char **argv) {
  if (argc < 3) return fprintf(stderr, "usage: outbox_sqlite FILE N\n"), 2;
  int n = atoi(argv[2]);
  sqlite3 *db = NULL;
  check(sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                        SQLITE_OPEN_NOMUTEX, NULL), db, "open");
  sqlite3_busy_timeout(db, 5000);
  check(sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
                     "payload TEXT NOT NULL, idempotency_key TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL DEFAULT "
                     "(datetime('now')), attempts INTEGER NOT NULL DEFAULT 0);", NULL, NULL, NULL), db, "schema");
  sqlite3_int64 *ids = malloc(sizeof *ids * n);
  char key[64];
  const char *payload = "{\"type\":\"in\",\"mode\":\"office\",\"device_id\":\"bench\",\"client_version\":\"0.1.0\"}";
  double t0 = now_ms();
  for (int i = 0; i < n; i++) {
    sqlite3_stmt *st;
    check(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO outbox (kind, payload, idempotency_key) VALUES (?1, ?2, ?3)",
                             -1, &st, NULL), db, "prepare");
    snprintf(key, sizeof key, "bench-%ld-%d", (long)t0, i);
    sqlite3_bind_text(st, 1, "attendance_punch", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, payload, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, key, -1, SQLITE_TRANSIENT);
    check(sqlite3_step(st), db, "insert");
    sqlite3_finalize(st);
    ids[i] = sqlite3_last_insert_rowid(db);
  }
  double t1 = now_ms();
  for (int i = 0; i < n; i++) {
    sqlite3_stmt *st;
    check(sqlite3_prepare_v2(db, "DELETE FROM outbox WHERE id = ?1", -1, &st, NULL), db, "prepare");
    sqlite3_bind_int64(st, 1, ids[i]);
    check(sqlite3_step(st), db, "delete");
    sqlite3_finalize(st);
  }
  double t2 = now_ms();
  printf("{\"enqueue_ms\": %.3f, \"remove_ms\": %.3f}\n", t1 - t0, t2 - t1);
  sqlite3_close(db);
  free(ids);
  return 0;
}
