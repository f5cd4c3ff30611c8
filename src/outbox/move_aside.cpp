#include "outbox/move_aside.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kelvo::outbox {
namespace {

using Clock = std::chrono::system_clock;

std::string stamp(Clock::time_point now) {
  const std::time_t t = Clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

std::filesystem::path free_name(const std::filesystem::path& file, Clock::time_point now) {
  const std::string base = file.string() + ".damaged-" + stamp(now);
  std::filesystem::path candidate = base;
  for (int n = 2; entry_exists(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

Clock::time_point modified(const struct stat& st) {
  return Clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
         std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

}  // namespace

std::expected<MovedAside, std::string> move_aside(const std::filesystem::path& file, std::string reason,
                                                  Clock::time_point now) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  const auto kept_as = free_name(file, now);
  if (std::rename(file.c_str(), kept_as.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // A folder needs its search bit to stay readable to its owner; a link has no mode of its own.
  if (S_ISDIR(st.st_mode)) ::chmod(kept_as.c_str(), 0700);
  else if (S_ISREG(st.st_mode)) ::chmod(kept_as.c_str(), 0600);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::filesystem::path companion = file.string() + suffix;
    if (!entry_exists(companion)) continue;
    const std::filesystem::path companion_kept = kept_as.string() + suffix;
    // Left behind, it would be replayed into the new database.
    if (std::rename(companion.c_str(), companion_kept.c_str()) != 0)
      return std::unexpected(companion.string() + ": " + std::strerror(errno));
    ::chmod(companion_kept.c_str(), 0600);
  }
  return MovedAside{file, kept_as, modified(st), std::move(reason)};
}

}  // namespace kelvo::outbox
