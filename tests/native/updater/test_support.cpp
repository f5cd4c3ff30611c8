/*
 * Gives the updater suites their files, keys, signatures and archives. Key pairs and signatures
 * come from the minisign command line through run(), with every path passed through quote(), and
 * are read back from disk. Archives are built by libarchive entirely in memory and returned as
 * strings. Failed commands are recorded as test failures here, so callers may ignore the returned
 * status.
 */
#include "test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace kelvo::updater::test {

// Inside single quotes the shell treats everything literally except the quote itself. Each one
// therefore closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quote(std::string_view arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool run(const std::string& command) {
  // The parentheses make the redirection cover a whole chain of commands, not just its last one.
  int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content, fs::perms perms) {
  fs::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode is set. Setting the mode afterwards also makes it independent of the
  // umask.
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, perms);
}

MinisignKey MinisignKey::generate(const fs::path& dir, std::string_view name) {
  MinisignKey key{dir / (std::string(name) + ".pub"), dir / (std::string(name) + ".key"), {}};
  run("minisign -G -W -p " + quote(key.pub.string()) + " -s " + quote(key.sec.string()));
  // The whole file is encoded, comment line included, not just the key line.
  std::string file = read_file(key.pub);
  key.pub_base64.resize(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(key.pub_base64.data(), key.pub_base64.size(),
                    reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  key.pub_base64.pop_back();  // the terminating NUL
  return key;
}

std::string MinisignKey::sign(const fs::path& file, std::string_view trusted_comment,
                              bool legacy) const {
  // The signature sits beside the signed file under a fixed name, so signing the same file again
  // replaces it; the returned text is the copy to keep.
  fs::path sig = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(sec.string()) + " -m " +
      quote(file.string()) + " -x " + quote(sig.string()) + " -t " +
      quote(std::string(trusted_comment)));
  return read_file(sig);
}

namespace {

struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

void fill_entry(archive_entry* e, const TarEntry& entry) {
  archive_entry_set_pathname(e, entry.path.c_str());
  archive_entry_set_perm(e, entry.mode);
  using K = TarEntry::Kind;
  switch (entry.kind) {
    case K::file:
      archive_entry_set_filetype(e, AE_IFREG);
      // The tar header carries the size, so it must be known before the header is written.
      archive_entry_set_size(e, static_cast<la_int64_t>(entry.content.size()));
      break;
    case K::dir: archive_entry_set_filetype(e, AE_IFDIR); break;
    case K::symlink:
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, entry.content.c_str());
      break;
    case K::hardlink:
      // A hard link is a regular entry with a link target; no content follows it.
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_hardlink(e, entry.content.c_str());
      break;
    case K::fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
  }
}

}  // namespace

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  // The compressed archive must fit in this 1 MiB. The buffer is declared before the writer so
  // that it outlives it.
  std::string buffer(1 << 20, '\0');
  std::size_t used = 0;
  std::unique_ptr<archive, WriterDeleter> a(archive_write_new());
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used);
  for (const TarEntry& entry : entries) {
    std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
    fill_entry(e.get(), entry);
    EXPECT_EQ(archive_write_header(a.get(), e.get()), ARCHIVE_OK) << archive_error_string(a.get());
    if (entry.kind == TarEntry::Kind::file && !entry.content.empty())
      archive_write_data(a.get(), entry.content.data(), entry.content.size());
  }
  // Closing flushes the gzip stream and settles the byte count, so it has to come before the
  // resize.
  archive_write_close(a.get());
  buffer.resize(used);
  return buffer;
}

std::string release_archive(std::string_view version) {
  using K = TarEntry::Kind;
  return make_tar_gz({{"./", K::dir, "", 0755},
                      {"./bin", K::dir, "", 0755},
                      {"./bin/kelvo-time", K::file,
                       "#!/bin/sh\necho " + std::string(version) + "\n", 0755},
                      {"./share/kelvo-time/VERSION", K::file, std::string(version), 0644}});
}

// When a child is used, only the returned text comes back. Changes to memory and test failures
// recorded inside `fn` stay in the child, so callers must put their result in the string.
std::string run_unprivileged(const std::function<std::string()>& fn) {
  if (::geteuid() != 0) return fn();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group goes first, because after setuid the process would no longer be allowed to change
    // it.
    std::string text = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? fn() : "setuid failed";
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  // Reads until the child's end of the pipe closes, and only then waits for it. Waiting first
  // could hang if the text filled the pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

}  // namespace kelvo::updater::test
