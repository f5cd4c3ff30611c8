// Opening the outbox database at start-up.
#include <system_error>

#include "outbox/outbox.h"
#include "outbox/sqlite_handle.h"

namespace kelvo::outbox {
namespace {

// The table as every release has created it; an existing table is left as is.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS outbox ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "kind TEXT NOT NULL, "
    "payload TEXT NOT NULL, "
    "idempotency_key TEXT NOT NULL UNIQUE, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "attempts INTEGER NOT NULL DEFAULT 0);";

constexpr int kBusyTimeoutMs = 5000;

std::expected<SqliteHandle, std::string> open_database(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // No SQLite mutex: the OutboxDb lock already serialises every use.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteHandle db(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

}  // namespace

std::expected<std::unique_ptr<OutboxDb>, std::string> init_outbox(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(ec.message());

  auto db = open_database(data_dir / "outbox.sqlite");
  if (!db) return std::unexpected(db.error());
  if (sqlite3_exec(db->get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(std::string(sqlite3_errmsg(db->get())));
  }
  return std::unique_ptr<OutboxDb>(new OutboxDb(db->release()));
}

}  // namespace kelvo::outbox
