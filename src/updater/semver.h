// Semantic versions (semver 2.0.0): parsing and precedence, for comparing a
// published release with the running agent.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
  std::string build;                     // after '+'; ignored for precedence

  // Precedence as semver defines it; build metadata plays no part, so two
  // versions differing only in build compare equal.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace kelvo::updater
