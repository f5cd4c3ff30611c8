// The outbox and the sent log found damaged the ways it happens (other
// bytes over the file, a zeroed header, a file cut short at a page
// boundary, a folder in its place, a table we did not make): the file is kept
// beside it under a dated name and a working one takes its place. A problem
// that is not the file's (a lock held elsewhere, a read-only folder) moves
// nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <random>

#include "outbox/outbox.h"
#include "sent_log/sent_log.h"
#include "temp_dir.h"

using kelvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Store {
  const char* file;
  // Opens the store in the folder and stores one row: what moved aside, or the error.
  std::function<std::expected<std::optional<kelvo::outbox::MovedAside>, std::string>(const fs::path&)> open_and_use;
  const char* foreign_table;  // a table of the store's name that we did not make
};

std::expected<void, std::string> done(std::expected<std::int64_t, std::string> id) {
  if (!id) return std::unexpected(id.error());
  return {};
}

template <typename Opened>
std::expected<std::optional<kelvo::outbox::MovedAside>, std::string> moved(std::expected<Opened, std::string> opened,
                                                                          auto use) {
  if (!opened) return std::unexpected(opened.error());
  if (auto used = use(*opened); !used) return std::unexpected("used: " + used.error());
  return std::move(opened->moved_aside);
}

const Store kOutbox{"outbox.sqlite",
                    [](const fs::path& dir) {
                      return moved(kelvo::outbox::open_outbox(dir), [](auto& o) {
                        return done(o.db->enqueue("punch", "{}", "k-after"));
                      });
                    },
                    "CREATE TABLE outbox (id INTEGER PRIMARY KEY, body TEXT)"};
const Store kSentLog{"sent.sqlite",
                     [](const fs::path& dir) {
                       return moved(kelvo::sent_log::open_sent_log_recovering(dir), [](auto& o) {
                         return done(o.log->add("{}"));
                       });
                     },
                     "CREATE TABLE sent (id INTEGER PRIMARY KEY, note TEXT)"};

void PrintTo(const Store& store, std::ostream* out) { *out << store.file; }

void exec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A store in use for a while: enough rows to fill a dozen pages.
void fill(const Store& store, const fs::path& dir) {
  ASSERT_TRUE(store.open_and_use(dir).has_value());
  const std::string table = store.file == kOutbox.file ? "outbox" : "sent";
  const std::string row = table == "outbox" ? "INSERT INTO outbox (kind, payload, idempotency_key) VALUES ('k', hex(randomblob(400)), hex(randomblob(8)));"
                                            : "INSERT INTO sent (recorded_at, entry) VALUES (1, hex(randomblob(400)));";
  std::string sql = "BEGIN;";
  for (int i = 0; i < 100; ++i) sql += row;
  exec(dir / store.file, sql + "COMMIT;");
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void overwrite(const fs::path& file, std::size_t offset, const std::string& bytes) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(34);
  std::string bytes(n, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

struct Damage {
  const char* name;
  std::function<void(const Store&, const fs::path& dir)> make;
};

const Damage kDamages[] = {
    {"other bytes over the file",
     [](const Store& s, const fs::path& dir) { std::ofstream(dir / s.file, std::ios::binary) << random_bytes(8192); }},
    {"header zeroed",
     [](const Store& s, const fs::path& dir) {
       fill(s, dir);
       overwrite(dir / s.file, 0, std::string(100, '\0'));
     }},
    {"cut short at a page boundary",
     [](const Store& s, const fs::path& dir) {
       fill(s, dir);
       ASSERT_GT(fs::file_size(dir / s.file), 3u * 4096);
       fs::resize_file(dir / s.file, 2 * 4096);
     }},
    {"a folder in its place",
     [](const Store& s, const fs::path& dir) { fs::create_directories(dir / s.file / "inside"); }},
    {"a table we did not make", [](const Store& s, const fs::path& dir) { exec(dir / s.file, s.foreign_table); }},
};

// FILE.damaged-YYYYMMDD-HHMMSS. (No std::regex: GCC 12 warns falsely inside it in the sanitizer build.)
bool is_dated_name(const std::string& name, const std::string& file) {
  const std::string prefix = file + ".damaged-";
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 15) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const bool dash_here = i == prefix.size() + 8;
    if (dash_here ? name[i] != '-' : !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

class DamagedFiles : public testing::TestWithParam<Store> {};

TEST_P(DamagedFiles, AreKeptBesideUnderADatedNameAndANewStoreWorks) {
  const Store& store = GetParam();
  for (const auto& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    damage.make(store, dir.path());
    const bool was_folder = fs::is_directory(dir / store.file);
    const std::string before = was_folder ? "" : bytes_of(dir / store.file);
    const auto damaged_mtime = fs::last_write_time(dir / store.file);
    if (!was_folder) fs::permissions(dir / store.file, fs::perms(0644));

    auto opened = store.open_and_use(dir.path());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ASSERT_TRUE(opened->has_value()) << "nothing was moved aside";
    const auto& aside = **opened;
    EXPECT_EQ(aside.original, dir / store.file);
    EXPECT_EQ(aside.kept_as.parent_path(), dir.path());
    EXPECT_TRUE(is_dated_name(aside.kept_as.filename().string(), store.file)) << aside.kept_as;
    EXPECT_FALSE(aside.reason.empty());
    EXPECT_EQ(fs::last_write_time(aside.kept_as), damaged_mtime);
    EXPECT_EQ(fs::file_time_type::clock::to_sys(damaged_mtime), aside.last_written);
    if (was_folder) {
      EXPECT_TRUE(fs::exists(aside.kept_as / "inside"));
    } else {
      EXPECT_EQ(bytes_of(aside.kept_as), before) << "the kept copy must be the file as found";
      EXPECT_EQ(fs::status(aside.kept_as).permissions() & fs::perms::all, fs::perms(0600));
    }
    EXPECT_TRUE(fs::is_regular_file(dir / store.file));

    // The next start finds the new file sound and moves nothing.
    auto again = store.open_and_use(dir.path());
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_FALSE(again->has_value());
  }
}

// Two recoveries in the same second keep both copies.
TEST_P(DamagedFiles, ASecondCopyInTheSameSecondGetsItsOwnName) {
  const Store& store = GetParam();
  TempDir dir;
  std::vector<fs::path> kept;
  for (int i = 0; i < 2; ++i) {
    std::ofstream(dir / store.file, std::ios::binary) << random_bytes(4096) << i;
    auto opened = store.open_and_use(dir.path());
    ASSERT_TRUE(opened && opened->has_value());
    kept.push_back((*opened)->kept_as);
  }
  EXPECT_NE(kept[0], kept[1]);
  EXPECT_EQ(bytes_of(kept[0]), random_bytes(4096) + "0");
  EXPECT_EQ(bytes_of(kept[1]), random_bytes(4096) + "1");
}

// A journal left beside what is moved aside goes with it: replayed into the
// new file, it would damage that one too. (SQLite itself drops a journal it
// cannot read once it opens the file; a folder in the file's place is never opened.)
TEST_P(DamagedFiles, AJournalGoesWithTheFile) {
  const Store& store = GetParam();
  TempDir dir;
  fs::create_directories(dir / store.file);
  const fs::path journal = dir / (std::string(store.file) + "-journal");
  std::ofstream(journal, std::ios::binary) << random_bytes(1024);
  auto opened = store.open_and_use(dir.path());
  ASSERT_TRUE(opened && opened->has_value());
  EXPECT_EQ(bytes_of((*opened)->kept_as.string() + "-journal"), random_bytes(1024));
  EXPECT_FALSE(fs::exists(journal) && bytes_of(journal) == random_bytes(1024));
}

// Not the file's fault: nothing is moved, the store is not opened.
TEST_P(DamagedFiles, AReadOnlyFolderMovesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  const Store& store = GetParam();
  TempDir dir;
  fs::create_directories(dir / "data");
  fs::permissions(dir / "data", fs::perms(0500));
  auto opened = store.open_and_use(dir / "data");
  fs::permissions(dir / "data", fs::perms(0700));
  EXPECT_FALSE(opened.has_value());
  EXPECT_TRUE(fs::is_empty(dir / "data"));
}

TEST_P(DamagedFiles, ALockHeldElsewhereMovesNothing) {
  const Store& store = GetParam();
  TempDir dir;
  fill(store, dir.path());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / store.file).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto opened = store.open_and_use(dir.path());  // waits out the busy timeout
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "database is locked");
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedFiles, testing::Values(kOutbox, kSentLog),
                         [](const auto& info) { return info.index == 0 ? "Outbox" : "SentLog"; });

}  // namespace
