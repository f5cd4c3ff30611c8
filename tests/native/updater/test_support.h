// Helpers of the updater suites: temporary directories, shell commands,
// minisign keys made by the real CLI, and tar.gz archives built in memory.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace kelvo::updater::test {

namespace fs = std::filesystem;

using kelvo::test::TempDir;

std::string quote(std::string_view arg);
// Runs a shell command; fails the test (and returns false) on a non-zero status.
bool run(const std::string& command);
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content, fs::perms perms = fs::perms(0644));

// A minisign key pair generated with `minisign -G -W` in `dir`.
struct MinisignKey {
  fs::path pub, sec;
  std::string pub_base64;  // the form the agent is configured with
  static MinisignKey generate(const fs::path& dir, std::string_view name);
  // Signs with `minisign -S` ("ED"; legacy "Ed" when `legacy`); returns the .minisig text.
  std::string sign(const fs::path& file, std::string_view trusted_comment, bool legacy = false) const;
};

struct TarEntry {
  std::string path;
  enum class Kind { file, dir, symlink, hardlink, fifo } kind = Kind::file;
  std::string content;  // file content, or the link target
  int mode = 0644;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A release tree whose bin/kelvo-time prints `version`.
std::string release_archive(std::string_view version);

// Runs `fn` without root's rights to ignore permissions (in a child process
// as "nobody" when the tests run as root) and returns its text.
std::string run_unprivileged(const std::function<std::string()>& fn);

}  // namespace kelvo::updater::test
