#include "store.h"

#include "crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kelvo::devserver {

namespace {
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The database holds the token-signing secret and the users' password hashes:
// a folder it makes is 0700, and the file is 0600 whatever the umask, also
// when an earlier run left it wider. SQLite gives its journal files the
// database file's mode; ones left by an earlier run are tightened too.
std::expected<void, std::string> make_private(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return std::unexpected("create " + folder.parent_path().string() + ": " + ec.message());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(os_error("create " + folder.string()));
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const auto file = path + suffix;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (*suffix ? 0 : O_CREAT), 0600);
    if (fd < 0) {
      if (*suffix && errno == ENOENT) continue;
      return std::unexpected(os_error("open database " + file));
    }
    const int rc = ::fchmod(fd, 0600);
    ::close(fd);
    if (rc != 0) return std::unexpected(os_error("protect database " + file));
  }
  return {};
}
}  // namespace

std::string meta_get(Db& db, const std::string& key) {
  auto s = db.query("SELECT value FROM meta WHERE key = ?1", key);
  return s.step() ? s.text(0) : std::string();
}

void meta_set(Db& db, const std::string& key, const std::string& value) {
  db.run("INSERT INTO meta(key, value) VALUES(?1, ?2) "
         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
         key, value);
}

std::expected<std::unique_ptr<Store>, std::string> Store::open(const std::string& path) {
  if (auto ok = make_private(path); !ok) return std::unexpected(ok.error());
  auto db = Db::open(path);
  if (!db) return std::unexpected(db.error());
  std::unique_ptr<Store> store(new Store(std::move(*db)));
  try {
    Db& d = store->db_;
    d.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;");
    d.exec("BEGIN IMMEDIATE");
    create_schema(d);
    if (meta_get(d, "seeded").empty()) {
      seed_demo_data(d);
      meta_set(d, "jwt_secret", crypto::base64url(crypto::random_bytes(32)));
      meta_set(d, "token_seq", "0");
      meta_set(d, "expired_through", "0");
      meta_set(d, "seeded", "1");
    }
    d.exec("COMMIT");
    store->jwt_secret_ = meta_get(d, "jwt_secret");
  } catch (const DbError& e) {
    return std::unexpected(std::string("prepare database ") + path + ": " + e.what());
  }
  return store;
}

}  // namespace kelvo::devserver
