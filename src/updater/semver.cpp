/*
 * Turns version text into a Version and orders two of them. parse_version peels the text from the
 * right: build metadata after '+', then the pre-release after '-', then the three dotted numbers;
 * the first broken rule ends it with an error that quotes the whole input. Comparison relies on
 * what parsing enforced, above all that numeric identifiers carry no leading zeros, so a Version
 * filled in by hand must keep the same rules.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace kelvo::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric identifier has no leading zero ("0" itself is fine).
std::expected<std::uint64_t, std::string> parse_numeric(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return std::unexpected(std::string(what) + " is not a number");
  if (s.size() > 1 && s.front() == '0')
    return std::unexpected(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  // from_chars reports overflow instead of wrapping: 18446744073709551616, one past the 64-bit
  // maximum, is refused as too large.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size())
    return std::unexpected(std::string(what) + " is too large");
  return value;
}

// An empty text yields one empty part, and doubled or trailing dots yield empty parts too, so
// callers can reject "1..3" or "rc." instead of missing the gap. The parts are views into the
// caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::expected<void, std::string> check_identifiers(std::string_view s, std::string_view what,
                                                   bool numeric_rules) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return std::unexpected(std::string(what) + " has an empty identifier");
    if (!std::ranges::all_of(id, is_identifier_char))
      return std::unexpected(std::string(what) + " has an invalid character");
    // Only all-digit identifiers fall under the zero rule: "rc.01" is refused, "rc.0" and "rc.0a"
    // pass. Build metadata comes with numeric_rules false, so "+001" is accepted.
    if (numeric_rules && is_digits(id) && id.size() > 1 && id.front() == '0')
      return std::unexpected(std::string(what) + " has a numeric identifier with a leading zero");
  }
  return {};
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a), b_num = is_digits(b);
  // Nothing is converted to an integer, so identifiers too long for 64 bits still compare: 9 is
  // below 10 by length, 10 below 11 by text.
  if (a_num && b_num) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with letters: 1.0.0-1 precedes 1.0.0-alpha.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below the same version without one.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // All shared identifiers matched, so the longer list ranks higher: 1.0.0-rc precedes 1.0.0-rc.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return std::unexpected("invalid version \"" + std::string(text) + "\": " + why);
  };
  Version v;
  std::string_view core = text;
  // The '+' has to be cut first, because build metadata may hold hyphens: in "1.0.0+a-b" the '-'
  // starts no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (auto ok = check_identifiers(build, "build metadata", false); !ok) return fail(ok.error());
    v.build = std::string(build);
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    std::string_view pre = core.substr(dash + 1);
    if (auto ok = check_identifiers(pre, "pre-release", true); !ok) return fail(ok.error());
    for (std::string_view id : split_dots(pre)) v.pre_release.emplace_back(id);
    core = core.substr(0, dash);
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return fail("expected MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_numeric(parts[i], names[i]);
    if (!n) return fail(n.error());
    *fields[i] = *n;
  }
  return v;
}

}  // namespace kelvo::updater
