// Opening the outbox database at start-up.
#include "outbox/outbox.h"
#include "outbox/private_database.h"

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

}  // namespace

std::expected<std::unique_ptr<OutboxDb>, std::string> init_outbox(const std::filesystem::path& data_dir) {
  auto db = open_private_database(data_dir, "outbox.sqlite");
  if (!db) return std::unexpected(db.error());
  if (sqlite3_exec(db->get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(std::string(sqlite3_errmsg(db->get())));
  }
  return std::unique_ptr<OutboxDb>(new OutboxDb(db->release()));
}

}  // namespace kelvo::outbox
