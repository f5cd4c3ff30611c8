// The outbox against files it does not control: a blocked path, a database
// from an earlier run, a second connection holding the lock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>

#include "outbox/outbox.h"
#include "temp_dir.h"

using kelvo::test::TempDir;

namespace {

using kelvo::outbox::init_outbox;

// A second, independent connection, as another process would hold.
struct RawDb {
  // SQLite creates the file if it is missing, which lets a test lay down a database before the
  // outbox opens it.
  explicit RawDb(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db); }
  ~RawDb() { sqlite3_close(db); }
  // Runs every statement in the string, stopping at the first error, and returns the SQLite result
  // code. No busy timeout is set on this connection, so a lock held elsewhere fails at once.
  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3* db = nullptr;
};

TEST(OutboxFiles, DataDirectoryBlockedByFileFailsWithSystemMessage) {
  TempDir dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  // A folder cannot be created below a regular file, so the system reports "not a directory", and
  // that text must come through unchanged.
  auto db = init_outbox(dir.path() / "plain-file" / "data");
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error(), std::make_error_code(std::errc::not_a_directory).message());
}

// The folder and the database hold a person's work record.
TEST(OutboxFiles, FolderAndDatabaseAreTheOwnersAloneWhateverTheUmask) {
  using std::filesystem::perms;
  // Masking with perms::all leaves the nine permission bits, so a set-group-ID bit inherited from
  // the parent folder does not disturb the comparison.
  auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & perms::all; };
  TempDir dir;
  // Under 022 a plain create would give 0755 and 0644, so the 0700 and 0600 expected below have to
  // be set by the outbox itself.
  const mode_t old_umask = ::umask(022);
  {
    auto fresh = init_outbox(dir.path() / "share" / "app");
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    ASSERT_TRUE((*fresh)->enqueue("punch", "{}", "k1").has_value());
  }
  // As an earlier version left them.
  std::filesystem::create_directories(dir.path() / "old");
  std::filesystem::permissions(dir.path() / "old", perms(0755));
  // SQLite takes an empty file for an empty database, so opening this one succeeds and only its
  // mode needs changing.
  std::ofstream(dir.path() / "old" / "outbox.sqlite").close();
  std::filesystem::permissions(dir.path() / "old" / "outbox.sqlite", perms(0644));
  auto tightened = init_outbox(dir.path() / "old");
  ::umask(old_umask);
  ASSERT_TRUE(tightened.has_value()) << tightened.error();
  for (const char* sub : {"share/app", "old"}) {
    EXPECT_EQ(mode(dir.path() / sub), perms(0700)) << sub;
    EXPECT_EQ(mode(dir.path() / sub / "outbox.sqlite"), perms(0600)) << sub;
  }
}

TEST(OutboxFiles, ExistingTableIsKeptAsItIs) {
  TempDir dir;
  {
    RawDb raw(dir.path() / "outbox.sqlite");
    // The row carries attempts = 4 rather than the default 0, so a table that was dropped or
    // rebuilt would show.
    ASSERT_EQ(raw.exec("CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
                       "payload TEXT NOT NULL, idempotency_key TEXT NOT NULL UNIQUE, "
                       "created_at TEXT NOT NULL DEFAULT (datetime('now')), attempts INTEGER NOT NULL DEFAULT 0);"
                       "INSERT INTO outbox (kind, payload, idempotency_key, attempts) VALUES ('k', 'p', 'old', 4);"),
              SQLITE_OK);
  }
  auto db = init_outbox(dir.path());
  ASSERT_TRUE(db.has_value()) << db.error();
  auto items = (*db)->list_pending();
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].idempotency_key, "old");
  EXPECT_EQ((*items)[0].attempts, 4);
}

TEST(OutboxFiles, CreatedAtIsFilledByTheDatabase) {
  TempDir dir;
  {
    auto db = init_outbox(dir.path());
    ASSERT_TRUE(db && (*db)->enqueue("k", "p", "key"));
  }
  RawDb raw(dir.path() / "outbox.sqlite");
  sqlite3_stmt* stmt = nullptr;
  // GLOB has to match the whole text and yields 1 for the shape of "2024-01-31 08:05:09", whatever
  // the actual time is.
  ASSERT_EQ(sqlite3_prepare_v2(raw.db, "SELECT created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                                       "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]' FROM outbox", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  // The statement must be finalized before raw goes out of scope, because sqlite3_close refuses to
  // close a connection that still has one.
  sqlite3_finalize(stmt);
}

TEST(OutboxFiles, RowThatCannotBeReadFailsTheWholeListing) {
  TempDir dir;
  auto db = init_outbox(dir.path());
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE((*db)->enqueue("k", "p", "fine"));
  ASSERT_TRUE((*db)->enqueue("k", "p", "huge"));
  RawDb raw(dir.path() / "outbox.sqlite");
  // 4294967296 is 2^32: SQLite stores it as a 64-bit integer, but cut to 32 bits it would read as
  // 0. The listing must name the column in an error instead of returning that, or only the other
  // row.
  ASSERT_EQ(raw.exec("UPDATE outbox SET attempts = 4294967296 WHERE idempotency_key = 'huge'"), SQLITE_OK);

  auto items = (*db)->list_pending();
  ASSERT_FALSE(items.has_value());
  EXPECT_NE(items.error().find("attempts"), std::string::npos) << items.error();
  // Counting does not depend on the attempts value, so both rows are still reported.
  EXPECT_EQ((*db)->count().value(), 2);
}

TEST(OutboxFiles, LockHeldElsewhereEndsInSqliteMessageAndNoChange) {
  TempDir dir;
  auto db = init_outbox(dir.path());
  ASSERT_TRUE(db.has_value());
  RawDb other(dir.path() / "outbox.sqlite");
  // EXCLUSIVE takes the lock at once, without waiting for a first write, so the enqueue below is
  // sure to meet it.
  ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);

  auto id = (*db)->enqueue("k", "p", "blocked");  // gives up after the busy timeout
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error(), "database is locked");

  ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
  // The other connection wrote nothing, so a count of 0 after its COMMIT shows that the failed
  // enqueue left no row behind.
  EXPECT_EQ((*db)->count().value(), 0);
}

}  // namespace
