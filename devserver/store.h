// The server's state: one SQLite database behind one lock. A new database
// gets the schema, a fresh signing secret and the demo data.
#pragma once

#include "reply.h"
#include "sqlite_db.h"

#include <expected>
#include <memory>
#include <mutex>
#include <string>

namespace kelvo::devserver {

class Store {
 public:
  static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& path);

  // Runs `fn(db)` under the lock without a transaction.
  template <typename F>
  auto read(F&& fn) {
    std::lock_guard lock(mu_);
    return fn(db_);
  }

  // Runs `fn(db)` in one transaction; commits only when the reply's status
  // is below 400, so a refused request leaves nothing behind.
  template <typename F>
  Reply write(F&& fn) {
    std::lock_guard lock(mu_);
    db_.exec("BEGIN IMMEDIATE");
    try {
      Reply r = fn(db_);
      db_.exec(r.status < 400 ? "COMMIT" : "ROLLBACK");
      return r;
    } catch (...) {
      db_.exec("ROLLBACK");
      throw;
    }
  }

  // Per-database secret that signs access tokens.
  const std::string& jwt_secret() const { return jwt_secret_; }

 private:
  explicit Store(Db db) : db_(std::move(db)) {}
  std::mutex mu_;
  Db db_;
  std::string jwt_secret_;
};

// Creates the tables when missing (store_schema.cpp).
void create_schema(Db& db);
// Fills a new database with the demo workspaces, people and work (store_seed.cpp).
void seed_demo_data(Db& db);

// Small shared lookups.
std::string meta_get(Db& db, const std::string& key);
void meta_set(Db& db, const std::string& key, const std::string& value);

}  // namespace kelvo::devserver
