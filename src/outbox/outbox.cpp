// The five outbox operations, one bound statement each.
#include "outbox/outbox.h"

#include <limits>

#include "outbox/statements.h"

namespace kelvo::outbox {
namespace {

using Unexpected = std::unexpected<std::string>;

// Relies on the column order of list_pending's SELECT, with attempts at index 4. SQLite can store
// other types than the column declares, so attempts is checked and not coerced: a text, or
// 2147483648, one above the int32 maximum, is an error instead of a wrong count.
std::expected<OutboxItem, std::string> read_item(sqlite3_stmt* stmt) {
  const std::int64_t attempts = sqlite3_column_int64(stmt, 4);
  if (sqlite3_column_type(stmt, 4) != SQLITE_INTEGER || attempts < std::numeric_limits<std::int32_t>::min() ||
      attempts > std::numeric_limits<std::int32_t>::max()) {
    return Unexpected("Invalid column type or value for attempts at index 4: " + column_text(stmt, 4));
  }
  return OutboxItem{sqlite3_column_int64(stmt, 0), column_text(stmt, 1), column_text(stmt, 2),
                    column_text(stmt, 3), static_cast<std::int32_t>(attempts)};
}

}  // namespace

// nlohmann::json keeps keys sorted, so field order shows only where a caller
// uses ordered_json; the interface reads the members by name.
nlohmann::json to_json(const OutboxItem& item) {
  return {{"id", item.id},
          {"kind", item.kind},
          {"payload", item.payload},
          {"idempotency_key", item.idempotency_key},
          {"attempts", item.attempts}};
}

// The handle must arrive open and with the table in place, as init_outbox leaves it; no operation
// here creates the table.
OutboxDb::OutboxDb(sqlite3* db) : db_(db) {}

OutboxDb::~OutboxDb() { sqlite3_close_v2(db_); }

std::expected<std::int64_t, std::string> OutboxDb::enqueue(std::string_view kind, std::string_view payload,
                                                           std::string_view idempotency_key) {
  std::lock_guard lock(mutex_);
  // The UNIQUE idempotency_key makes a repeated enqueue harmless: OR IGNORE skips the row and the
  // step still ends in SQLITE_DONE. attempts takes its default of 0.
  auto stmt = prepare(db_, "INSERT OR IGNORE INTO outbox (kind, payload, idempotency_key) VALUES (?1, ?2, ?3)");
  if (!stmt) return Unexpected(stmt.error());
  if (bind_text(stmt->get(), 1, kind) != SQLITE_OK || bind_text(stmt->get(), 2, payload) != SQLITE_OK ||
      bind_text(stmt->get(), 3, idempotency_key) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  if (sqlite3_step(stmt->get()) != SQLITE_DONE) return sqlite_error(db_);
  // An ignored insert leaves this value unchanged: after this connection adds rows 7 and 8,
  // enqueueing row 7's key again returns 8.
  return sqlite3_last_insert_rowid(db_);
}

std::expected<std::vector<OutboxItem>, std::string> OutboxDb::list_pending() {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(db_, "SELECT id, kind, payload, idempotency_key, attempts FROM outbox ORDER BY id ASC");
  if (!stmt) return Unexpected(stmt.error());
  std::vector<OutboxItem> items;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    auto item = read_item(stmt->get());
    if (!item) return Unexpected(item.error());
    items.push_back(std::move(*item));
  }
  // The loop ends on any code but SQLITE_ROW, and only SQLITE_DONE means the table was read to its
  // end. An error midway discards the items gathered so far, so callers never take a partial list
  // for the whole.
  if (rc != SQLITE_DONE) return sqlite_error(db_);
  return items;
}

std::expected<void, std::string> OutboxDb::remove(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return run_with_integer(db_, "DELETE FROM outbox WHERE id = ?1", id);
}

std::expected<std::int64_t, std::string> OutboxDb::count() {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(db_, "SELECT COUNT(*) FROM outbox");
  if (!stmt) return Unexpected(stmt.error());
  // COUNT yields a row even for an empty table, so anything but SQLITE_ROW is a failure and an
  // empty outbox gives 0.
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return sqlite_error(db_);
  return sqlite3_column_int64(stmt->get(), 0);
}

std::expected<void, std::string> OutboxDb::increment_attempts(std::int64_t id) {
  std::lock_guard lock(mutex_);
  // The addition happens inside the statement, so no count read earlier can be written back stale.
  return run_with_integer(db_, "UPDATE outbox SET attempts = attempts + 1 WHERE id = ?1", id);
}

}  // namespace kelvo::outbox
