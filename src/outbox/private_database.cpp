#include "outbox/private_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kelvo::outbox {
namespace {

constexpr int kBusyTimeoutMs = 5000;

std::expected<SqliteHandle, std::string> open_database(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteHandle db(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

// The folder and the databases hold a person's work record: only its owner
// may read them, whatever the umask, and copies made by earlier versions
// with the umask's modes are tightened too. SQLite gives its journal files
// the database file's mode.
std::expected<void, std::string> make_private(const std::filesystem::path& data_dir,
                                              const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (::chmod(data_dir.c_str(), 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A path SQLite cannot open either (a folder in its place) is left to
  // SQLite, which reports it in its own words.
  if (fd < 0) return {};
  const int rc = ::fchmod(fd, 0600);
  ::close(fd);
  if (rc != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

}  // namespace

std::expected<SqliteHandle, std::string> open_private_database(const std::filesystem::path& data_dir,
                                                               std::string_view file_name) {
  const auto file = data_dir / file_name;
  if (auto ok = make_private(data_dir, file); !ok) return std::unexpected(ok.error());
  return open_database(file);
}

}  // namespace kelvo::outbox
