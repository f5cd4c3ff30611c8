// The sent log on real files: private modes, the seven-day window, the row
// limit, clearing without a trace, and two writers at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <algorithm>
#include <chrono>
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

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files of the folder other than the database that hold `text`.
std::vector<std::string> other_files_holding(const std::filesystem::path& folder, const std::string& text) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
    if (f.path().filename() != "sent.sqlite" && contents(f.path()).find(text) != std::string::npos)
      found.push_back(f.path().filename().string());
  }
  return found;
}

// The rows live in the database file alone, never in a journal beside it (an
// unlinked journal leaves its copy in the disk's free blocks): looked at while
// a clear waits for another connection's read to end, the moment a journal on
// disk would hold the old rows, and after it.
TEST_F(SentLogFile, ClearLeavesNoCopyInAnyFile) {
  const std::string secret = "foreground-app-marker-4711";
  {
    auto log = open();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(log->add(R"({"foreground_app":")" + secret + R"("})"));
    RawDb reader(file());
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(reader.count(), 50);  // holds a read lock until COMMIT: the clear cannot finish before
    std::thread clearing([&] { EXPECT_TRUE(log->clear()); });
    // Long enough for a journal to be written (it takes milliseconds), well inside the clear's 5 s busy timeout.
    std::vector<std::string> copies;
    for (int i = 0; i < 100 && copies.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      copies = other_files_holding(file().parent_path(), secret);
    }
    ASSERT_EQ(reader.exec("COMMIT"), SQLITE_OK);
    clearing.join();
    EXPECT_EQ(copies, std::vector<std::string>{}) << "the rows written beside the database while clearing";
    EXPECT_TRUE(entries(*log).empty());
    ASSERT_TRUE(log->add("after"));
    EXPECT_EQ(entries(*log), std::vector<std::string>{"after"});
    EXPECT_EQ(other_files_holding(file().parent_path(), secret), std::vector<std::string>{});
  }
  EXPECT_EQ(contents(file()).find(secret), std::string::npos) << "deleted text still readable in the file";
}

// A crash in the middle of a write can damage the file (its journal is in
// memory): the log is kept aside under a dated name and starts afresh.
TEST_F(SentLogFile, ADamagedFileIsKeptAsideAndStartedAfresh) {
  const std::string secret = "foreground-app-marker-4712";
  {
    auto log = open();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(log->add(R"({"foreground_app":")" + secret + R"("})"));
  }
  // Every page after the first two zeroed out: the schema still reads, the table's pages do not.
  auto bytes = contents(file());
  ASSERT_GT(bytes.size(), 8192u);
  std::fill(bytes.begin() + 8192, bytes.end(), '\xff');
  std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;

  auto log = open();
  ASSERT_TRUE(log);
  EXPECT_TRUE(entries(*log).empty());
  ASSERT_TRUE(log->add("after"));
  EXPECT_EQ(entries(*log), std::vector<std::string>{"after"});
  EXPECT_EQ(contents(file()).find(secret), std::string::npos);
  std::vector<std::string> kept;
  for (const auto& f : std::filesystem::directory_iterator(file().parent_path())) {
    if (f.path().filename().string().starts_with("sent.sqlite.damaged-")) kept.push_back(f.path().filename().string());
  }
  EXPECT_EQ(kept.size(), 1u) << "the damaged file is kept beside the new one";

  std::ofstream(file(), std::ios::binary | std::ios::trunc) << std::string(4096, 'z');  // not a database at all
  log = open();
  ASSERT_TRUE(log);
  EXPECT_TRUE(entries(*log).empty());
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
