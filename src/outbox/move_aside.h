// Keeping a damaged database for the IT team instead of deleting it: the
// file is renamed beside itself with the time it was found, with its journal
// files, so a new database can take its name.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace kelvo::outbox {

struct MovedAside {
  std::filesystem::path original;
  std::filesystem::path kept_as;
  // When the damaged file was last written: offline actions made before
  // then may have been in it.
  std::chrono::system_clock::time_point last_written;
  std::string reason;  // SQLite's or the system's words, for the log only
};

// Renames `file` to "FILE.damaged-YYYYMMDD-HHMMSS" (local time of `now`;
// "-2", "-3" … when that name is taken) and makes it the owner's alone.
// A "-journal" or "-wal" beside it goes along, so the new database does not
// pick up what belonged to the old one.
std::expected<MovedAside, std::string> move_aside(const std::filesystem::path& file, std::string reason,
                                                  std::chrono::system_clock::time_point now);

}  // namespace kelvo::outbox
