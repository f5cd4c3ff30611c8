// The outbox operations on a real database file.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "outbox/outbox.h"
#include "temp_dir.h"

using kelvo::test::TempDir;

namespace {

using kelvo::outbox::init_outbox;
using kelvo::outbox::OutboxDb;
using kelvo::outbox::OutboxItem;

// Each test opens its database in a "data" subfolder through open(). Calling open() again in the
// same test reads the same file back, which is how the tests stand in for a restart. The helpers
// report failures with EXPECT, because ASSERT needs a void function, and then hand back a fallback
// value.
class OutboxStore : public testing::Test {
 protected:
  std::unique_ptr<OutboxDb> open() {
    auto db = init_outbox(dir.path() / "data");
    // GoogleTest evaluates the streamed part only when the check fails, so error() is not called
    // on a result that holds a value.
    EXPECT_TRUE(db.has_value()) << db.error();
    return db ? std::move(*db) : nullptr;
  }
  std::vector<OutboxItem> list(OutboxDb& db) {
    auto items = db.list_pending();
    EXPECT_TRUE(items.has_value()) << items.error();
    return items.value_or(std::vector<OutboxItem>{});
  }
  // The kind is fixed and the payload defaults to an empty JSON object, so a test names only the
  // key it cares about. A failed insert yields -1.
  std::int64_t enqueue(OutboxDb& db, std::string_view key, std::string_view payload = "{}") {
    auto id = db.enqueue("attendance", payload, key);
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or(-1);
  }
  TempDir dir;
};

TEST_F(OutboxStore, FreshInstallCreatesDirectoryAndEmptyTable) {
  auto db = open();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "data" / "outbox.sqlite"));
  EXPECT_EQ(db->count().value(), 0);
  EXPECT_TRUE(list(*db).empty());
}

// The attempt counter is raised before the second insert so that a kept row can be told from a
// replaced one: a fresh row would show 0 attempts, the kept one shows 1.
TEST_F(OutboxStore, DuplicateKeyKeepsFirstRowAndSucceeds) {
  auto db = open();
  const auto id = enqueue(*db, "punch-1", R"({"type":"in"})");
  ASSERT_TRUE(db->increment_attempts(id).has_value());

  // Only the key matches the first row; kind and payload differ, so any overwrite would show in
  // the checks below.
  auto again = db->enqueue("timer_stop", R"({"type":"out"})", "punch-1");
  ASSERT_TRUE(again.has_value()) << again.error();

  auto items = list(*db);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, id);
  EXPECT_EQ(items[0].kind, "attendance");
  EXPECT_EQ(items[0].payload, R"({"type":"in"})");
  EXPECT_EQ(items[0].attempts, 1);
}

// Ids must grow for good. SQLite without AUTOINCREMENT takes the highest rowid plus one, so an
// emptied table would start again at 1.
TEST_F(OutboxStore, RemoveKeepsOrderAndIdsNeverComeBack) {
  std::int64_t highest = 0;
  {
    // The inner block destroys this handle before the second open(), so the last check cannot lean
    // on state held in memory.
    auto db = open();
    const auto a = enqueue(*db, "a"), b = enqueue(*db, "b"), c = enqueue(*db, "c");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    ASSERT_TRUE(db->remove(b).has_value());
    auto items = list(*db);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, a);
    EXPECT_EQ(items[1].id, c);
    const auto d = enqueue(*db, "d");
    EXPECT_GT(d, c);
    // list() returns a copy of the rows, so removing them inside the loop does not disturb the
    // iteration.
    for (auto& item : list(*db)) ASSERT_TRUE(db->remove(item.id).has_value());
    highest = d;
  }
  // Even with the table emptied, a new process must not hand out an old id:
  // the replay uses ids to remove what it has sent.
  auto db = open();
  EXPECT_GT(enqueue(*db, "e"), highest);
}

// Three increments before the handle closes must read back as exactly 3 from a new one.
TEST_F(OutboxStore, AttemptsCountUpAndSurviveRestart) {
  std::int64_t id = 0;
  {
    auto db = open();
    id = enqueue(*db, "k", "payload");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db->increment_attempts(id).has_value());
  }
  auto db = open();
  auto items = list(*db);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].attempts, 3);
  EXPECT_EQ(items[0].payload, "payload");
}

// With one row in the table, id + 100 matches nothing. Both calls still report success, and the
// attempts of the real row stay at 0.
TEST_F(OutboxStore, AbsentIdsAreSuccessesThatChangeNothing) {
  auto db = open();
  const auto id = enqueue(*db, "k");
  EXPECT_TRUE(db->remove(id + 100).has_value());
  EXPECT_TRUE(db->increment_attempts(id + 100).has_value());
  auto items = list(*db);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].attempts, 0);
}

TEST_F(OutboxStore, TextsComeBackByteForByte) {
  // The cases cover empty text, whitespace that must not be trimmed, characters of up to four
  // UTF-8 bytes, and long strings. The "nul" payload is given its length of 3, since the plain
  // constructor would stop after "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"attendance", "  {\"a\" : 1}\n\t "},
      {"timer_stop", "Zoë — ☕ 日本語 𝄞"},
      {"nul", std::string("a\0b", 3)},
      {std::string(10000, 'k'), std::string(100000, 'p')},
  };
  {
    auto db = open();
    int n = 0;
    // The keys must differ, or later cases would be dropped as duplicates. Their running number
    // also ties each row to its case when the order is checked.
    for (auto& [kind, payload] : cases) ASSERT_TRUE(db->enqueue(kind, payload, "key-" + std::to_string(n++)));
  }
  auto db = open();
  auto items = list(*db);
  ASSERT_EQ(items.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(items[i].kind, cases[i].first) << i;
    EXPECT_EQ(items[i].payload, cases[i].second) << i;
    EXPECT_EQ(items[i].idempotency_key, "key-" + std::to_string(i));
  }
}

TEST_F(OutboxStore, ConcurrentEnqueuesNeitherLoseNorDuplicateRows) {
  auto db = open();
  constexpr int kThreads = 4, kPerThread = 50;
  // Sized before any thread starts, and each thread appends only to its own inner vector, so the
  // test needs no lock here.
  std::vector<std::vector<std::int64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Payload and key are unique per call: thread 2, step 7 writes "2007" under "t2-7".
        auto id = db->enqueue("k", std::to_string(t * 1000 + i), "t" + std::to_string(t) + "-" + std::to_string(i));
        ids[t].push_back(id.value_or(-1));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Two callers given the same id would share one map entry, as would failed calls recorded as -1.
  // The size check against the 200 listed rows therefore exposes both.
  std::map<std::int64_t, std::string> returned;  // id → payload its caller wrote
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) returned[ids[t][i]] = std::to_string(t * 1000 + i);
  auto items = list(*db);
  ASSERT_EQ(items.size(), std::size_t{kThreads * kPerThread});
  ASSERT_EQ(returned.size(), items.size());
  // Each caller got the id of its own row, not one another insert slipped in.
  for (auto& item : items) EXPECT_EQ(returned[item.id], item.payload);
}

// The payload stays a JSON string in the result; it is not parsed into a nested object.
TEST(OutboxJson, ItemBecomesObjectWithFieldNames) {
  OutboxItem item{7, "attendance", R"({"x":1})", "k-1", 2};
  EXPECT_EQ(kelvo::outbox::to_json(item),
            (nlohmann::json{{"id", 7}, {"kind", "attendance"}, {"payload", R"({"x":1})"},
                            {"idempotency_key", "k-1"}, {"attempts", 2}}));
}

}  // namespace
