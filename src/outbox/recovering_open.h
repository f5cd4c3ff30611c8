// Opening one of the agent's databases whatever state its file is in: a file
// SQLite cannot read as ours (other bytes, a damaged page, a schema we did
// not write, a folder in its place) is moved aside and a new one made. A
// problem of the folder or the disk (no space, read-only, no permission)
// moves nothing: the caller goes without the database.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outbox/move_aside.h"
#include "outbox/sqlite_handle.h"

namespace kelvo::outbox {

// What a database must look like to be used as ours.
struct DatabaseShape {
  const char* setup_sql;                  // run on every open; creates what is missing
  const char* table;                      // the table the setup creates
  std::vector<std::string_view> columns;  // its columns, in order, as every release made them
};

struct RecoveredDatabase {
  SqliteHandle db;
  std::optional<MovedAside> moved_aside;  // set when the file found was damaged
};

// Errors are the system's or SQLite's own message.
std::expected<RecoveredDatabase, std::string> open_recovering(const std::filesystem::path& data_dir,
                                                              std::string_view file_name,
                                                              const DatabaseShape& shape);

}  // namespace kelvo::outbox
