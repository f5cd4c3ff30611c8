#include "store.h"

#include "crypto.h"

namespace kelvo::devserver {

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
