// The conversion rules of the probes, on values the system cannot be made
// to produce on demand (NaN, 90.6 s of idleness, names longer than a
// process name can be).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "activity/app_name.h"
#include "activity/idle_time.h"

namespace {

using kelvo::activity::app_name_from_raw;
using kelvo::activity::whole_idle_seconds;

// 2^64 - 1 has no exact double; the nearest one is 2^64, which is already out of range for the
// integer.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

struct IdleCase {
  double seconds;
  std::uint64_t expected;
};

class IdleConversion : public testing::TestWithParam<IdleCase> {};

TEST_P(IdleConversion, TruncatesAndClamps) { EXPECT_EQ(whole_idle_seconds(GetParam().seconds), GetParam().expected); }

// NaN and both infinities give 0, while finite values too large clamp to kMax.
// 18446744073709551616.0 is 2^64, the smallest double that no longer fits, so it pins the edge of
// the clamp. 9007199254740993 is 2^53 + 1, which the literal itself rounds to the even neighbour
// ending in 992.
INSTANTIATE_TEST_SUITE_P(Cases, IdleConversion,
                         testing::Values(IdleCase{0.0, 0}, IdleCase{0.999, 0}, IdleCase{12.9, 12}, IdleCase{90.6, 90},
                                         IdleCase{-3.5, 0}, IdleCase{-0.0, 0}, IdleCase{std::nan(""), 0},
                                         IdleCase{std::numeric_limits<double>::infinity(), 0},
                                         IdleCase{-std::numeric_limits<double>::infinity(), 0},
                                         IdleCase{1e30, kMax}, IdleCase{18446744073709551616.0, kMax},
                                         IdleCase{9007199254740993.0, 9007199254740992ull}));

struct NameCase {
  // The name becomes part of the test's name, so GoogleTest wants letters, digits and underscores
  // only.
  std::string name, raw;
  std::optional<std::string> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class AppName : public testing::TestWithParam<NameCase> {};

TEST_P(AppName, DecodesTrimsAndCuts) { EXPECT_EQ(app_name_from_raw(GetParam().raw), GetParam().expected); }

// Counts units, not bytes, so a letter of several bytes can be repeated whole, which std::string's
// fill constructor cannot do.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The limit is 128 code points, applied after decoding and trimming: cutting "CutAfterTrim" first
// would leave 126 letters. A cut-off but so far valid sequence becomes one U+FFFD, while bytes
// that can never start or continue one are replaced singly. The literals split after a hex escape
// keep it from swallowing the letters that follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppName,
    testing::Values(
        NameCase{"CommLine", "firefox-esr\n", "firefox-esr"},
        NameCase{"OnlyLineBreak", "\n", std::nullopt},
        NameCase{"Empty", "", std::nullopt},
        NameCase{"UnicodeSpaceOnly", "\u3000\u00a0\u2003\t\r\n", std::nullopt},
        NameCase{"UnicodeSpaceTrimmed", "\u2028 \u00a0Visual Studio Code\u3000\n", "Visual Studio Code"},
        NameCase{"InnerSpaceKept", " a\u00a0 b ", "a\u00a0 b"},
        NameCase{"ZeroWidthSpaceIsNotWhiteSpace", "\u200bapp", "\u200bapp"},
        NameCase{"Exactly128", std::string(128, 'a'), std::string(128, 'a')},
        NameCase{"Cut129", std::string(129, 'a'), std::string(128, 'a')},
        NameCase{"CutAfterTrim", "  " + std::string(130, 'b') + "  ", std::string(128, 'b')},
        NameCase{"TwoByteLettersCutByCodePoint", repeat("é", 130), repeat("é", 128)},
        NameCase{"FourByteLetters", repeat("𝄞", 129), repeat("𝄞", 128)},
        NameCase{"InvalidByteReplaced", "ab\xff" "cd", "ab\uFFFDcd"},
        NameCase{"TruncatedSequenceIsOneReplacement", "x\xe2\x98", "x\uFFFD"},
        NameCase{"EachMaximalSubpartReplaced", "\xf0\x9f\x98" "A\xc3", "\uFFFDA\uFFFD"},
        NameCase{"SurrogateBytesReplacedEach", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        NameCase{"OverlongReplacedEach", "\xc0\xaf", "\uFFFD\uFFFD"},
        NameCase{"ReplacementCountsAsCodePoint", std::string(200, '\xff'), repeat("\uFFFD", 128)}),
    [](const auto& info) { return info.param.name; });

// 128 letters of 2 bytes make 256 bytes; a limit counted in bytes would leave 128. This plain test
// runs as suite AppName, apart from the cases above, which run under Cases/AppName.
TEST(AppName, TwoByteNameIsCutAtLetterBoundary) {
  auto name = app_name_from_raw(repeat("ж", 130));
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->size(), 256u);
}

}  // namespace
