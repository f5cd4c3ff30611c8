// Which stored bytes count as UTF-8 text.
#include <gtest/gtest.h>

#include "credentials/utf8_check.h"

namespace {

// Runs is_valid_utf8 over a table of byte strings, one test per row. The rows sit at the edges of
// the encoding, where a check of lead and continuation bytes alone would accept too much.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, AcceptsOnlyWellFormedText) {
  EXPECT_EQ(kelvo::credentials::is_valid_utf8(GetParam().bytes), GetParam().valid);
}

// F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 is the one after it. C0 AF and E0
// 80 AF are longer spellings of a slash, which fits in one byte. ED A0 80 would be the surrogate
// U+D800.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Check,
    testing::Values(Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "eyJhbGciOi.x_y-z", true},
                    Utf8Case{"MultiByte", "é☕𝄞\xf4\x8f\xbf\xbf", true},
                    Utf8Case{"LoneContinuation", "\x80", false}, Utf8Case{"Truncated", "\xe2\x98", false},
                    Utf8Case{"Overlong", "\xc0\xaf", false}, Utf8Case{"OverlongThreeByte", "\xe0\x80\xaf", false},
                    Utf8Case{"Surrogate", "\xed\xa0\x80", false}, Utf8Case{"AboveMax", "\xf4\x90\x80\x80", false},
                    Utf8Case{"InvalidLead", "\xff", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
