// The sent log: what this device sent about the user (activity uploads, idle
// intervals, device registrations, each with its outcome), kept on the device
// only so the user can see it. Rows are opaque JSON text written by the
// interface; the log keeps the last seven days and is cleared at sign-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "outbox/move_aside.h"

struct sqlite3;

namespace kelvo::sent_log {

inline constexpr std::int64_t kKeepMs = 7LL * 24 * 60 * 60 * 1000;
// Seven days of one-minute samples fit; a runaway writer cannot grow the file further.
inline constexpr std::int64_t kMaxRows = 20000;
inline constexpr std::size_t kMaxEntryBytes = 64 * 1024;

struct SentRow {
  std::int64_t id;
  std::int64_t recorded_at;  // ms since the epoch, by the log's clock
  std::string entry;
};

nlohmann::json to_json(const SentRow& row);

struct OpenedSentLog;

using Clock = std::function<std::int64_t()>;  // ms since the epoch
std::int64_t system_clock_ms();

// The process's single connection to "sent.sqlite". Both windows write
// through it, so every operation holds the lock; another process's
// connection waits on SQLite's own file lock.
class SentLog {
 public:
  ~SentLog();
  SentLog(const SentLog&) = delete;
  SentLog& operator=(const SentLog&) = delete;

  // Stores an entry stamped now and drops what is older than seven days (or
  // beyond the row limit); returns its row id.
  std::expected<std::int64_t, std::string> add(std::string_view entry);
  // The rows of the last seven days, newest first.
  std::expected<std::vector<SentRow>, std::string> list();
  // Removes every row; deleted content is overwritten in the file, not just unlinked.
  std::expected<void, std::string> clear();

 private:
  friend std::expected<OpenedSentLog, std::string> open_sent_log_recovering(const std::filesystem::path&, Clock);
  SentLog(sqlite3* db, Clock now);
  std::expected<void, std::string> trim();

  std::mutex mutex_;
  sqlite3* db_;  // owned; closed by the destructor
  Clock now_;
};

struct OpenedSentLog {
  std::unique_ptr<SentLog> log;
  std::optional<outbox::MovedAside> moved_aside;  // the damaged file found in its place, now kept beside it
};

// Creates data_dir (0700) and opens or creates "sent.sqlite" (0600) in it; a
// file that is not a readable log is moved aside and a new one made.
std::expected<OpenedSentLog, std::string> open_sent_log_recovering(const std::filesystem::path& data_dir,
                                                                   Clock now = system_clock_ms);
// The same, for callers with no one to tell about a file moved aside.
std::expected<std::unique_ptr<SentLog>, std::string> open_sent_log(const std::filesystem::path& data_dir,
                                                                   Clock now = system_clock_ms);

}  // namespace kelvo::sent_log
