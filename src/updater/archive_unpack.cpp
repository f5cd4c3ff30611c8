/*
 * Unpacks a gzip-compressed tar held in memory into a directory with libarchive. For each header,
 * place_entry checks the names and rewrites them to lie under dest, then the disk writer creates
 * the entry and copy_data moves its content. The first problem ends the whole run with an error
 * text, and entries written before it stay in dest.
 */
#include "updater/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace kelvo::updater {
namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ReaderDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriterDeleter>;

// libarchive returns null when it has recorded no error text.
std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown error";
}

// The entry's path relative to the tree without "." parts, or an error.
std::expected<std::string, std::string> safe_relative(std::string_view path, std::string_view what) {
  // Shared by all refusals; what tells an entry's own path from a hard link's target in the
  // message.
  auto refuse = [&](const char* why) {
    return std::unexpected("archive " + std::string(what) + " \"" + std::string(path) + "\" " + why);
  };
  if (path.starts_with('/')) return refuse("is absolute");
  std::string out;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Empty parts come from doubled or trailing slashes: "./a//b/" becomes "a/b", and "./" becomes
    // the empty string, which stands for the root.
    if (part.empty() || part == ".") continue;
    // Refused wherever it occurs, so "a/../b" fails although it would end up inside the tree.
    if (part == "..") return refuse("leaves the installation directory");
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::expected<void, std::string> check_symlink(archive_entry* entry) {
  const char* raw = archive_entry_symlink(entry);
  std::string_view target = raw ? raw : "";
  auto refuse = [&](const char* why) {
    return std::unexpected("archive link \"" + std::string(archive_entry_pathname(entry)) +
                           "\" -> \"" + std::string(target) + "\" " + why);
  };
  if (target.empty()) return refuse("has no target");
  if (target.starts_with('/')) return refuse("points to an absolute path");
  // Looks at whole components: "lib/../x" is refused at its second part, while "..x" is an
  // ordinary name. After a trailing slash start equals the size, which still gives a valid empty
  // part and ends the loop.
  for (std::size_t start = 0; start <= target.size();) {
    std::size_t slash = target.find('/', start);
    if (target.substr(start, slash - start) == "..") return refuse("points outside its directory");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

// Checks one entry and points it into `dest`. Returns false for the tree's root entry.
std::expected<bool, std::string> place_entry(archive_entry* entry, const std::filesystem::path& dest) {
  auto rel = safe_relative(archive_entry_pathname(entry), "entry");
  if (!rel) return std::unexpected(rel.error());
  if (rel->empty()) return false;
  const char* hardlink = archive_entry_hardlink(entry);
  auto type = archive_entry_filetype(entry);
  // Tested before the type, because a hard link is marked by its target name. That target is a
  // path within the archive and must be moved under dest like the entry itself; a symbolic link's
  // target stays as it is, since it is resolved from the link's own directory.
  if (hardlink) {
    auto link_rel = safe_relative(hardlink, "hard link target");
    if (!link_rel) return std::unexpected(link_rel.error());
    archive_entry_set_hardlink(entry, (dest / *link_rel).c_str());
  } else if (type == AE_IFLNK) {
    if (auto ok = check_symlink(entry); !ok) return std::unexpected(ok.error());
  } else if (type != AE_IFREG && type != AE_IFDIR) {
    return std::unexpected("archive entry \"" + *rel + "\" is not a file, directory or link");
  }
  archive_entry_set_pathname(entry, (dest / *rel).c_str());
  return true;
}

// buf belongs to the reader and holds just until the next read, so each block is written at once.
// Passing on the offset keeps the gaps of sparse files in place.
std::expected<void, std::string> copy_data(archive* in, archive* out) {
  const void* buf;
  std::size_t size;
  la_int64_t offset;
  for (;;) {
    int rc = archive_read_data_block(in, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    // Warnings count as failures too, here and in the calls below, so a partly understood archive
    // is not accepted.
    if (rc != ARCHIVE_OK) return std::unexpected("archive: " + archive_text(in));
    if (archive_write_data_block(out, buf, size, offset) != ARCHIVE_OK)
      return std::unexpected("unpacking failed: " + archive_text(out));
  }
}

}  // namespace

std::expected<void, std::string> unpack_tar_gz(std::string_view archive_bytes,
                                               const std::filesystem::path& dest) {
  ArchiveReader in(archive_read_new());
  ArchiveWriter out(archive_write_disk_new());
  if (!in || !out) return std::unexpected("unpacking failed: out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Keeps the archive's times and its permissions regardless of the umask. NODOTDOT applies to the
  // full path handed to the writer, so dest itself must not contain ".." either.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // The reader works on the caller's bytes without copying them, so they must stay valid until
  // unpacking ends.
  if (archive_read_open_memory(in.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
    return std::unexpected("archive: " + archive_text(in.get()));
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return std::unexpected("archive: " + archive_text(in.get()));
    auto placed = place_entry(entry, dest);
    if (!placed) return std::unexpected(placed.error());
    // The root entry is skipped, so the archive does not change the mode or time of dest.
    if (!*placed) continue;
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected("unpacking failed: " + archive_text(out.get()));
    // Directories and links normally carry no data and go straight to finishing.
    if (archive_entry_size(entry) > 0)
      if (auto ok = copy_data(in.get(), out.get()); !ok) return ok;
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected("unpacking failed: " + archive_text(out.get()));
  }
  // Closing applies directory permissions and times that libarchive held back until their contents
  // were written, so it can still fail and must be checked.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected("unpacking failed: " + archive_text(out.get()));
  return {};
}

}  // namespace kelvo::updater
