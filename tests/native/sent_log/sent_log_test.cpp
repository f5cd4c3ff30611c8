// The sent log on real files: private modes, the seven-day window, the row
// limit, clearing without a trace, and two writers at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "sent_log/sent_log.h"
#include "temp_dir.h"

using kelvo::test::TempDir;

namespace {

using kelvo::sent_log::kKeepMs;
using kelvo::sent_log::kMaxRows;
using kelvo::sent_log::open_sent_log;
using kelvo::sent_log::SentLog;

// One day in milliseconds, 86,400,000, the unit of the log's timestamps.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
// A fixed start for the test clock, so no result depends on the real time.
constexpr std::int64_t kT0 = 1'780'000'000'000;

// A second connection, as another process would hold.
struct RawDb {
  explicit RawDb(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db); }
  ~RawDb() { sqlite3_close(db); }
  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  // Counts rows without going through SentLog, whose own listing would trim old ones first.
  std::int64_t count() {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sent", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const auto n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  }
  // Starts as null, which sqlite3_close accepts and ignores.
  sqlite3* db = nullptr;
};

// The log gets its time from a function that reads `now` at each call, so a test moves time just
// by assigning to it, even after opening. That function points back to the fixture, so a log must
// not outlive its test.
class SentLogFile : public testing::Test {
 protected:
  std::unique_ptr<SentLog> open() {
    auto log = open_sent_log(dir.path() / "data", [this] { return now; });
    EXPECT_TRUE(log.has_value()) << log.error();
    return log ? std::move(*log) : nullptr;
  }
  // Reduces the rows to their texts, in the order list() gives them.
  std::vector<std::string> entries(SentLog& log) {
    auto rows = log.list();
    EXPECT_TRUE(rows.has_value()) << rows.error();
    std::vector<std::string> out;
    for (const auto& row : rows.value_or(std::vector<kelvo::sent_log::SentRow>{})) out.push_back(row.entry);
    return out;
  }
  std::filesystem::path file() const { return dir.path() / "data" / "sent.sqlite"; }
  TempDir dir;
  std::int64_t now = kT0;
};

TEST_F(SentLogFile, FolderAndFileAreTheOwnersAloneWhateverTheUmask) {
  using std::filesystem::perms;
  // Under this mask, files created with the usual modes would come out as 0755 and 0644, so
  // finding 0700 and 0600 shows the log asks for them itself. The mask belongs to the whole
  // process, so the old one is put back.
  const mode_t old_umask = ::umask(022);
  auto log = open();
  ASSERT_TRUE(log && log->add(R"({"kind":"activity"})"));
  ::umask(old_umask);
  EXPECT_EQ(std::filesystem::status(dir.path() / "data").permissions() & perms::all, perms(0700));
  EXPECT_EQ(std::filesystem::status(file()).permissions() & perms::all, perms(0600));
}

// Entries are made at day 0, day 1 and day 6 of the test clock, which then steps one millisecond
// past the limit for the first entry and later for the second.
TEST_F(SentLogFile, ListsNewestFirstAndKeepsSevenDays) {
  auto log = open();
  ASSERT_TRUE(log->add("oldest"));
  now = kT0 + kDay;
  ASSERT_TRUE(log->add("day two"));
  now = kT0 + 6 * kDay;
  auto last = log->add("day seven");
  ASSERT_TRUE(last.has_value());

  now = kT0 + kKeepMs;  // the oldest is exactly seven days old: still kept
  EXPECT_EQ(entries(*log), (std::vector<std::string>{"day seven", "day two", "oldest"}));
  auto rows = log->list().value();
  EXPECT_EQ(rows[0].id, *last);
  EXPECT_EQ(rows[0].recorded_at, kT0 + 6 * kDay);

  now = kT0 + kKeepMs + 1;  // a listing alone trims
  EXPECT_EQ(entries(*log), (std::vector<std::string>{"day seven", "day two"}));
  // Now "day two" is seven days and one millisecond old.
  now = kT0 + kDay + kKeepMs + 1;
  ASSERT_TRUE(log->add("day nine"));  // and so does a new entry
  // Must come before entries(), which trims as it lists. A raw count of 2 shows that add() had
  // already deleted "day two".
  EXPECT_EQ(RawDb(file()).count(), 2);
  EXPECT_EQ(entries(*log), (std::vector<std::string>{"day nine", "day seven"}));
}

TEST_F(SentLogFile, KeepsNoMoreThanTheRowLimit) {
  auto log = open();
  {
    // Fills the table to its limit behind the log's back, so the log's own trimming does not run
    // yet. The single transaction spares a disk write per row, and the log is opened first so that
    // the table exists.
    RawDb raw(file());
    ASSERT_EQ(raw.exec("BEGIN"), SQLITE_OK);
    for (std::int64_t i = 0; i < kMaxRows; ++i) {
      // Every row gets the same time, so age cannot decide which one goes; "old 0", inserted
      // first, has to be the one.
      const auto sql = "INSERT INTO sent (recorded_at, entry) VALUES (" + std::to_string(kT0) + ", 'old " +
                       std::to_string(i) + "')";
      ASSERT_EQ(raw.exec(sql.c_str()), SQLITE_OK);
    }
    ASSERT_EQ(raw.exec("COMMIT"), SQLITE_OK);
  }
  ASSERT_TRUE(log->add("newest"));
  // The limit plus one new row, less the one dropped, is the limit again.
  auto rows = log->list().value();
  ASSERT_EQ(static_cast<std::int64_t>(rows.size()), kMaxRows);
  EXPECT_EQ(rows.front().entry, "newest");
  EXPECT_EQ(rows.back().entry, "old 1") << "the oldest row makes room";
}

// SQLite normally leaves deleted text in free pages until they are reused, so an empty listing
// alone would not prove that it is gone.
TEST_F(SentLogFile, ClearLeavesNothingInTheFile) {
  const std::string secret = "foreground-app-marker-4711";
  {
    // The block closes the log before the file is read, so the bytes checked below are its final
    // state.
    auto log = open();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(log->add(R"({"foreground_app":")" + secret + R"("})"));
    ASSERT_TRUE(log->clear());
    EXPECT_TRUE(entries(*log).empty());
    ASSERT_TRUE(log->add("after"));
    EXPECT_EQ(entries(*log), std::vector<std::string>{"after"});
  }
  std::ifstream in(file(), std::ios::binary);
  // The whole file is searched as raw bytes, which also covers space no longer belonging to any
  // row.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find(secret), std::string::npos) << "deleted text still readable in the file";
}

// The limit itself is allowed: 65536 bytes go in, 65537 are refused, and the refused entry leaves
// no row behind.
TEST_F(SentLogFile, EntriesUpToTheSizeLimitOnly) {
  auto log = open();
  EXPECT_TRUE(log->add(std::string(kelvo::sent_log::kMaxEntryBytes, 'x')));
  auto refused = log->add(std::string(kelvo::sent_log::kMaxEntryBytes + 1, 'x'));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "entry is longer than 65536 bytes");
  EXPECT_EQ(entries(*log).size(), 1u);
}

// Both windows write through one connection; another process would bring its own.
TEST_F(SentLogFile, TwoWritersLoseNothing) {
  auto first = open();
  // A separate connection to the same file. Writers "a" and "b" share the first one, while "c"
  // competes through this one.
  auto second = open();
  constexpr int kEach = 40;
  // ASSERT leaves only this lambda, so a failure stops one writer and the others run on.
  auto write = [](SentLog& log, const std::string& who) {
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(log.add(who + std::to_string(i))) << who << i;
  };
  std::vector<std::thread> writers;
  writers.emplace_back(write, std::ref(*first), "a");
  writers.emplace_back(write, std::ref(*first), "b");
  writers.emplace_back(write, std::ref(*second), "c");
  for (auto& w : writers) w.join();

  auto rows = second->list().value();
  std::set<std::string> seen;
  std::set<std::int64_t> ids;
  // Sets drop duplicates, so reaching 3 × 40 = 120 in both means that no entry was lost and no id
  // was given twice.
  for (const auto& row : rows) seen.insert(row.entry), ids.insert(row.id);
  EXPECT_EQ(seen.size(), 3u * kEach);
  EXPECT_EQ(ids.size(), 3u * kEach);
  // Strictly falling ids show newest first, even though the test clock stands still and all the
  // rows carry the same time.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1].id, rows[i].id);
}

}  // namespace
