// Thin RAII layer over one SQLite connection. SQL failures inside a request
// are faults of the server itself, so they throw DbError and end up as a 500.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvo::devserver {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);

  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, std::int64_t value);
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, std::nullptr_t);
  void bind(int index, const std::optional<std::string>& value);

  // Advances to the next row; false when the statement is done.
  bool step();
  std::string text(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

class Db {
 public:
  static std::expected<Db, std::string> open(const std::string& path);

  void exec(const std::string& sql);
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_.get()); }
  int changes() const { return sqlite3_changes(db_.get()); }

  // Prepares `sql` and binds the arguments to ?1, ?2, ... in order.
  template <typename... Args>
  Statement query(std::string_view sql, const Args&... args) {
    Statement s(db_.get(), sql);
    int i = 1;
    (s.bind(i++, args), ...);
    return s;
  }

  // Runs a statement that returns no rows.
  template <typename... Args>
  void run(std::string_view sql, const Args&... args) {
    auto s = query(sql, args...);
    while (s.step()) {
    }
  }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Db(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace kelvo::devserver
