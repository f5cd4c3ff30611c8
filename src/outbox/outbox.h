// The outbox: actions the interface could not deliver, kept in SQLite until
// the offline queue replays and removes them. Kind and payload are opaque.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "outbox/move_aside.h"

struct sqlite3;

namespace kelvo::outbox {

struct OutboxItem {
  std::int64_t id;
  std::string kind, payload, idempotency_key;
  std::int32_t attempts;  // replay attempts begun for this row
};

nlohmann::json to_json(const OutboxItem& item);

struct OpenedOutbox;

// The process's single outbox connection. Every operation runs exactly one
// statement while holding the lock, so concurrent callers never interleave
// (enqueue reads its row id before letting go).
class OutboxDb {
 public:
  ~OutboxDb();
  OutboxDb(const OutboxDb&) = delete;
  OutboxDb& operator=(const OutboxDb&) = delete;

  // Returns the connection's last inserted row id; for a key already present
  // nothing is inserted and that is still a success.
  std::expected<std::int64_t, std::string> enqueue(std::string_view kind, std::string_view payload,
                                                   std::string_view idempotency_key);
  // All rows, lowest id first; one unreadable row fails the whole call.
  std::expected<std::vector<OutboxItem>, std::string> list_pending();
  // An absent id is a success.
  std::expected<void, std::string> remove(std::int64_t id);
  std::expected<std::int64_t, std::string> count();
  // An absent id is a success.
  std::expected<void, std::string> increment_attempts(std::int64_t id);

 private:
  friend std::expected<OpenedOutbox, std::string> open_outbox(const std::filesystem::path& data_dir);
  explicit OutboxDb(sqlite3* db);

  std::mutex mutex_;
  sqlite3* db_;  // owned; closed by the destructor
};

struct OpenedOutbox {
  std::unique_ptr<OutboxDb> db;
  std::optional<MovedAside> moved_aside;  // the damaged file found in its place, now kept beside it
};

// Creates data_dir, opens (or creates) "outbox.sqlite" in it and makes sure
// the table exists. A file that is not a readable outbox is moved aside and
// a new one made; errors (the folder or the disk) are the system's or
// SQLite's own message.
std::expected<OpenedOutbox, std::string> open_outbox(const std::filesystem::path& data_dir);
// The same, for callers with no one to tell about a file moved aside.
std::expected<std::unique_ptr<OutboxDb>, std::string> init_outbox(const std::filesystem::path& data_dir);

}  // namespace kelvo::outbox
