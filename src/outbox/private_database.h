// Opening one of the agent's SQLite files in the data folder, readable by
// its owner only. The outbox and the sent log each keep their own file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "outbox/sqlite_handle.h"

namespace kelvo::outbox {

// Creates data_dir (0700), creates or tightens data_dir/file_name to 0600 and
// opens it with a busy timeout, so a second writer waits instead of failing.
// Errors are the system's or SQLite's own message. The connection has no
// SQLite mutex: its owner serialises every use.
std::expected<SqliteHandle, std::string> open_private_database(const std::filesystem::path& data_dir,
                                                               std::string_view file_name);

}  // namespace kelvo::outbox
