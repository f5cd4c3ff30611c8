// Small helpers for one-statement operations on the agent's SQLite files,
// shared by the outbox and the sent log. Errors are SQLite's own message.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "outbox/sqlite_handle.h"

namespace kelvo::outbox {

inline std::unexpected<std::string> sqlite_error(sqlite3* db) { return std::unexpected<std::string>(sqlite3_errmsg(db)); }

inline std::expected<StatementHandle, std::string> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return sqlite_error(db);
  return StatementHandle(raw);
}

// Texts are bound with their exact length so embedded bytes survive as given.
inline int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
  return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

inline std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// Runs a statement that returns no rows, with one integer parameter.
inline std::expected<void, std::string> run_with_integer(sqlite3* db, const char* sql, std::int64_t value) {
  auto stmt = prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (sqlite3_bind_int64(stmt->get(), 1, value) != SQLITE_OK) return sqlite_error(db);
  if (sqlite3_step(stmt->get()) != SQLITE_DONE) return sqlite_error(db);
  return {};
}

}  // namespace kelvo::outbox
