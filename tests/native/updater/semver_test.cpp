/*
 * Pins down how version strings are parsed, ordered and refused. Each test goes through
 * parse_version, and the ordering tests then use the comparison operators on the parsed values.
 * Limits are tested from both sides: the largest 64-bit number is accepted as a major version, and
 * the next one is refused.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo::updater {
namespace {

// The failure is recorded without stopping the test, so a default Version stands in and the
// remaining comparisons still run.
Version v(const std::string& text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(Version{});
}

// Every version is lower than every one after it.
TEST(Semver, OrdersAscendingTable) {
  // Numeric identifiers compare as numbers, so 2 comes before 10, and they rank below words. The
  // twenty-digit one does not fit in 64 bits and must still sort above 10.
  const std::vector<std::string> ascending = {
      "0.0.1",           "0.1.0",         "0.9.9",        "0.10.0",       "1.0.0-0",
      "1.0.0-1",         "1.0.0-2",       "1.0.0-10",     "1.0.0-99999999999999999999",
      "1.0.0-alpha",     "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11",   "1.0.0-rc.1",    "1.0.0",        "1.0.1-alpha",  "1.0.1",
      "1.2.0",           "1.10.0",        "2.0.0",        "2.1.0",        "2.1.1",
      "18446744073709551615.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i)
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_LT(v(ascending[i]), v(ascending[j])) << ascending[i] << " < " << ascending[j];
      EXPECT_GT(v(ascending[j]), v(ascending[i])) << ascending[j] << " > " << ascending[i];
    }
}

TEST(Semver, BuildMetadataDoesNotAffectPrecedence) {
  EXPECT_EQ(v("1.0.0+a"), v("1.0.0+b"));
  EXPECT_EQ(v("1.0.0-alpha+001"), v("1.0.0-alpha"));
  // If build metadata counted, the result could hinge on "zzz" against "000"; the pre-release
  // alone decides.
  EXPECT_LT(v("1.0.0-alpha+zzz"), v("1.0.0+000"));
  EXPECT_EQ(v("0.1.0"), v("0.1.0"));
}

TEST(Semver, ReadsAllParts) {
  // Hyphens inside identifiers must not split them; only the first one starts the pre-release.
  Version x = v("10.20.30-rc-1.x-y.7+build-1.002");
  EXPECT_EQ(x.major, 10u);
  EXPECT_EQ(x.minor, 20u);
  EXPECT_EQ(x.patch, 30u);
  EXPECT_EQ(x.pre_release, (std::vector<std::string>{"rc-1", "x-y", "7"}));
  EXPECT_EQ(x.build, "build-1.002");
}

TEST(Semver, RefusesMalformedVersions) {
  for (std::string bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3",
                          "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b",
                          "1.2.3+", "1.2.3+a..b", "1.2.3+a+b", "-1.2.3", "1.-2.3",
                          "18446744073709551616.0.0", "1.2.x"}) {
    auto parsed = parse_version(bad);
    ASSERT_FALSE(parsed.has_value()) << '"' << bad << '"';
    // The message has to quote the input unchanged, including stray spaces.
    EXPECT_NE(parsed.error().find("invalid version \"" + bad + "\""), std::string::npos)
        << parsed.error();
  }
}

}  // namespace
}  // namespace kelvo::updater
