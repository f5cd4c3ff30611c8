#include "activity/app_name.h"

#include <cstdint>
#include <vector>

namespace kelvo::activity {
namespace {

using CodePoints = std::vector<char32_t>;

struct Decoded {
  char32_t code_point;  // U+FFFD for an invalid subpart
  std::size_t length;   // bytes consumed, at least one
};

Decoded decode_one(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(bytes[i]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
  else return {U'\uFFFD', 1};
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return {U'\uFFFD', k};
    const auto byte = static_cast<std::uint8_t>(bytes[i + k]);
    const bool ok = k == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
    if (!ok) return {U'\uFFFD', k};
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length};
}

CodePoints decode(std::string_view bytes) {
  CodePoints out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto decoded = decode_one(bytes, i);
    out.push_back(decoded.code_point);
    i += decoded.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode(CodePoints::const_iterator begin, CodePoints::const_iterator end) {
  std::string out;
  for (auto it = begin; it != end; ++it) append_utf8(out, *it);
  return out;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  const auto code_points = decode(bytes);
  return encode(code_points.begin(), code_points.end());
}

std::optional<std::string> app_name_from_raw(std::string_view raw) {
  const auto code_points = decode(raw);
  auto begin = code_points.begin(), end = code_points.end();
  while (begin != end && is_white_space(*begin)) ++begin;
  while (end != begin && is_white_space(*(end - 1))) --end;
  if (begin == end) return std::nullopt;
  if (static_cast<std::size_t>(end - begin) > kMaxAppNameCodePoints) end = begin + kMaxAppNameCodePoints;
  return encode(begin, end);
}

}  // namespace kelvo::activity
