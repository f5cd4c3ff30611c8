#include "outbox/recovering_open.h"

#include <sys/stat.h>

#include "outbox/private_database.h"
#include "outbox/statements.h"

namespace kelvo::outbox {
namespace {

struct OpenFailure {
  bool damaged;  // the file is the problem, not the folder or the disk
  std::string reason;
};

using Attempt = std::expected<SqliteHandle, OpenFailure>;

bool is_damage(int extended_code) {
  const int primary = extended_code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || extended_code == SQLITE_IOERR_SHORT_READ;
}

std::unexpected<OpenFailure> failure_of(sqlite3* db) {
  return std::unexpected(OpenFailure{is_damage(sqlite3_extended_errcode(db)), sqlite3_errmsg(db)});
}

// Something other than a regular file where the database belongs.
std::optional<std::string> not_a_file(const std::filesystem::path& file) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return S_ISDIR(st.st_mode) ? "a folder in place of the database" : "not a regular file";
}

// quick_check reads every page: a file truncated at a page boundary opens
// without complaint and fails only here.
std::expected<void, OpenFailure> check_pages(sqlite3* db) {
  auto stmt = prepare(db, "PRAGMA quick_check(1)");
  if (!stmt) return failure_of(db);
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return failure_of(db);
  const auto verdict = column_text(stmt->get(), 0);
  if (verdict != "ok") return std::unexpected(OpenFailure{true, verdict});
  return {};
}

std::expected<void, OpenFailure> check_columns(sqlite3* db, const DatabaseShape& shape) {
  auto stmt = prepare(db, "SELECT name FROM pragma_table_info(?1)");
  if (!stmt) return failure_of(db);
  bind_text(stmt->get(), 1, shape.table);
  std::vector<std::string> found;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) found.push_back(column_text(stmt->get(), 0));
  if (rc != SQLITE_DONE) return failure_of(db);
  if (!std::equal(found.begin(), found.end(), shape.columns.begin(), shape.columns.end())) {
    return std::unexpected(OpenFailure{true, std::string("table ") + shape.table + " has columns we did not make"});
  }
  return {};
}

Attempt try_open(const std::filesystem::path& data_dir, std::string_view file_name, const DatabaseShape& shape) {
  if (auto odd = not_a_file(data_dir / file_name)) return std::unexpected(OpenFailure{true, *odd});
  auto db = open_private_database(data_dir, file_name);
  if (!db) return std::unexpected(OpenFailure{false, db.error()});
  if (auto pages = check_pages(db->get()); !pages) return std::unexpected(pages.error());
  if (sqlite3_exec(db->get(), shape.setup_sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    // A table of another shape fails the setup's index or trigger with a plain error.
    const bool plain = (sqlite3_extended_errcode(db->get()) & 0xff) == SQLITE_ERROR;
    auto failed = failure_of(db->get());
    if (plain) {
      if (auto columns = check_columns(db->get(), shape); !columns) return std::unexpected(columns.error());
    }
    return failed;
  }
  if (auto columns = check_columns(db->get(), shape); !columns) return std::unexpected(columns.error());
  return std::move(*db);
}

}  // namespace

std::expected<RecoveredDatabase, std::string> open_recovering(const std::filesystem::path& data_dir,
                                                              std::string_view file_name,
                                                              const DatabaseShape& shape) {
  auto first = try_open(data_dir, file_name, shape);
  if (first) return RecoveredDatabase{std::move(*first), std::nullopt};
  if (!first.error().damaged) return std::unexpected(first.error().reason);
  auto moved = move_aside(data_dir / file_name, first.error().reason, std::chrono::system_clock::now());
  if (!moved) return std::unexpected(moved.error());
  auto fresh = try_open(data_dir, file_name, shape);
  if (!fresh) return std::unexpected(fresh.error().reason);
  return RecoveredDatabase{std::move(*fresh), std::move(*moved)};
}

}  // namespace kelvo::outbox
