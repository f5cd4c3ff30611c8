#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::activity {

inline constexpr std::size_t kMaxAppNameCodePoints = 128;

// Raw bytes as UTF-8, each invalid sequence replaced by U+FFFD (one per
// maximal invalid subpart, as the Unicode standard recommends).
std::string decode_utf8_lossy(std::string_view bytes);

// The name shown for a raw process name: decoded, trimmed of Unicode white
// space at both ends, cut to 128 code points; nullopt when nothing is left.
std::optional<std::string> app_name_from_raw(std::string_view raw);

}  // namespace kelvo::activity
