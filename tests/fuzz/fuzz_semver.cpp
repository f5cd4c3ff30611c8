// Semantic-version parsing and precedence: a parsed version equals itself,
// and comparing two parsed versions is antisymmetric.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "updater/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cut = text.find('\n');
  auto a = kelvo::updater::parse_version(text.substr(0, cut));
  if (a) FUZZ_CHECK(*a == *a, "a version equals itself");
  if (cut == std::string_view::npos) return 0;
  auto b = kelvo::updater::parse_version(text.substr(cut + 1));
  if (a && b) {
    const auto ab = *a <=> *b, ba = *b <=> *a;
    FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "precedence is antisymmetric");
  }
  return 0;
}
