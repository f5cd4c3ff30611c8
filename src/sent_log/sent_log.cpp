#include "sent_log/sent_log.h"

#include <chrono>

#include "outbox/recovering_open.h"
#include "outbox/statements.h"

namespace kelvo::sent_log {
namespace {

using outbox::bind_text;
using outbox::column_text;
using outbox::prepare;
using outbox::run_with_integer;
using outbox::sqlite_error;
using Unexpected = std::unexpected<std::string>;

// secure_delete: a cleared or trimmed entry must not linger in the file's free
// pages. The rollback journal and temporary files stay in memory: a journal
// on disk holds the pages as they were before each change (rows included),
// and once it is unlinked those copies sit in the disk's free blocks, where
// nothing overwrites them. So the rows are only ever written to this one file.
// The price: a crash in the middle of a write can leave the file damaged (no
// journal to roll back from); opening then keeps it aside and starts afresh.
constexpr const char* kSetup =
    "PRAGMA journal_mode = MEMORY;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA secure_delete = ON;"
    "CREATE TABLE IF NOT EXISTS sent ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "recorded_at INTEGER NOT NULL, "
    "entry TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sent_recorded_at ON sent (recorded_at);";

const outbox::DatabaseShape kShape{kSetup, "sent", {"id", "recorded_at", "entry"}};

}  // namespace

std::int64_t system_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The entry goes out as a JSON string, not as nested JSON, so a reader has to parse it separately.
nlohmann::json to_json(const SentRow& row) {
  return {{"id", row.id}, {"recorded_at", row.recorded_at}, {"entry", row.entry}};
}

SentLog::SentLog(sqlite3* db, Clock now) : db_(db), now_(std::move(now)) {}

SentLog::~SentLog() { sqlite3_close_v2(db_); }

// The caller must hold mutex_. A row exactly kKeepMs old stays, since the comparison is strict.
std::expected<void, std::string> SentLog::trim() {
  if (auto old = run_with_integer(db_, "DELETE FROM sent WHERE recorded_at < ?1", now_() - kKeepMs); !old) return old;
  // OFFSET skips the newest kMaxRows rows and finds the next one; it and everything older go. With
  // 20001 rows that is the single oldest row. With 20000 or fewer the subquery is NULL, the
  // comparison is never true and nothing is deleted.
  return run_with_integer(db_, "DELETE FROM sent WHERE id <= (SELECT id FROM sent ORDER BY id DESC LIMIT 1 OFFSET ?1)",
                  kMaxRows);
}

std::expected<std::int64_t, std::string> SentLog::add(std::string_view entry) {
  if (entry.size() > kMaxEntryBytes) {
    return Unexpected("entry is longer than " + std::to_string(kMaxEntryBytes) + " bytes");
  }
  std::lock_guard lock(mutex_);
  auto stmt = prepare(db_, "INSERT INTO sent (recorded_at, entry) VALUES (?1, ?2)");
  if (!stmt) return Unexpected(stmt.error());
  if (sqlite3_bind_int64(stmt->get(), 1, now_()) != SQLITE_OK ||
      bind_text(stmt->get(), 2, entry) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  if (sqlite3_step(stmt->get()) != SQLITE_DONE) return sqlite_error(db_);
  // Read under the same lock as the insert, because the value belongs to the connection and
  // another add would change it.
  const auto id = sqlite3_last_insert_rowid(db_);
  // The row is already stored here, so an error from trimming does not mean that the entry is
  // absent.
  if (auto trimmed = trim(); !trimmed) return Unexpected(trimmed.error());
  return id;
}

std::expected<std::vector<SentRow>, std::string> SentLog::list() {
  std::lock_guard lock(mutex_);
  // Rows age while nobody writes: the listing trims too.
  if (auto trimmed = trim(); !trimmed) return Unexpected(trimmed.error());
  auto stmt = prepare(db_, "SELECT id, recorded_at, entry FROM sent ORDER BY id DESC");
  if (!stmt) return Unexpected(stmt.error());
  std::vector<SentRow> rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int64(stmt->get(), 0), sqlite3_column_int64(stmt->get(), 1),
                    column_text(stmt->get(), 2)});
  }
  // The loop also ends on a failure; rows read up to then are dropped rather than returned as a
  // complete list.
  if (rc != SQLITE_DONE) return sqlite_error(db_);
  return rows;
}

// AUTOINCREMENT keeps its counter through the delete, so ids go on rising and are not reused.
std::expected<void, std::string> SentLog::clear() {
  std::lock_guard lock(mutex_);
  if (sqlite3_exec(db_, "DELETE FROM sent", nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

std::expected<std::unique_ptr<SentLog>, std::string> open_sent_log(const std::filesystem::path& data_dir,
                                                                   Clock now) {
  auto opened = open_sent_log_recovering(data_dir, std::move(now));
  if (!opened) return std::unexpected(opened.error());
  return std::move(opened->log);
}

std::expected<OpenedSentLog, std::string> open_sent_log_recovering(const std::filesystem::path& data_dir, Clock now) {
  auto opened = outbox::open_recovering(data_dir, "sent.sqlite", kShape);
  if (!opened) return std::unexpected(opened.error());
  return OpenedSentLog{std::unique_ptr<SentLog>(new SentLog(opened->db.release(), std::move(now))),
                       std::move(opened->moved_aside)};
}

}  // namespace kelvo::sent_log
