// A downloaded file read through a read-only mapping, so a release archive is
// verified and unpacked from disk rather than copied into memory.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::updater {

class MappedFile {
 public:
  static std::expected<MappedFile, std::string> open(const std::filesystem::path& path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kelvo::updater
