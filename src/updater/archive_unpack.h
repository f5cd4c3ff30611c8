// Unpacks a release archive (tar.gz) into a directory, refusing entries that
// could write outside it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::updater {

// `dest` must exist. Refused: absolute paths, ".." components, symbolic links
// with an absolute target or any ".." in the target (a link without them can
// only lead deeper into the tree, however links chain), hard links naming
// such paths, and entries other than files, directories and links.
std::expected<void, std::string> unpack_tar_gz(std::string_view archive_bytes,
                                               const std::filesystem::path& dest);

}  // namespace kelvo::updater
