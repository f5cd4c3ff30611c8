/*
 * Maps a whole file read-only and unmaps it when its owner is destroyed, so a view from bytes()
 * must not outlive the MappedFile; a null data_, as for an empty file or a moved-from object,
 * means there is nothing to unmap.
 */
#include "updater/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo::updater {

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("could not open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected("could not read " + path.string() + ": " + std::strerror(err));
  }
  if (st.st_size == 0) {  // mmap refuses an empty length
    ::close(fd);
    return MappedFile(nullptr, 0);
  }
  void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close(), which may overwrite errno.
  const int err = errno;
  ::close(fd);  // the mapping keeps the file's data reachable
  if (data == MAP_FAILED) return std::unexpected("could not map " + path.string() + ": " + std::strerror(err));
  return MappedFile(data, static_cast<std::size_t>(st.st_size));
}

// Clearing the source keeps two destructors from unmapping the same range.
MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace kelvo::updater
