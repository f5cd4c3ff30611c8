// Opening the outbox database at start-up.
#include "outbox/outbox.h"
#include "outbox/recovering_open.h"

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

const DatabaseShape kShape{kSchema, "outbox", {"id", "kind", "payload", "idempotency_key", "created_at", "attempts"}};

}  // namespace

std::expected<OpenedOutbox, std::string> open_outbox(const std::filesystem::path& data_dir) {
  auto opened = open_recovering(data_dir, "outbox.sqlite", kShape);
  if (!opened) return std::unexpected(opened.error());
  return OpenedOutbox{std::unique_ptr<OutboxDb>(new OutboxDb(opened->db.release())), std::move(opened->moved_aside)};
}

std::expected<std::unique_ptr<OutboxDb>, std::string> init_outbox(const std::filesystem::path& data_dir) {
  auto opened = open_outbox(data_dir);
  if (!opened) return std::unexpected(opened.error());
  return std::move(opened->db);
}

}  // namespace kelvo::outbox
