// The minisign parsers: strict Base64, public keys (line, file, Base64 of the
// file) and signature files. The first byte picks the parser.
#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "updater/minisign.h"

namespace ms = kelvo::updater::minisign;

namespace {

// Strict Base64 has one spelling per byte string: decoding then encoding
// must give the input back.
void check_base64(std::string_view text) {
  auto bytes = ms::decode_base64(text);
  if (!bytes) return;
  std::string again(sodium_base64_ENCODED_LEN(bytes->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(bytes->data()),
                    bytes->size(), sodium_base64_VARIANT_ORIGINAL);
  again.resize(again.size() - 1);  // the terminating NUL
  FUZZ_CHECK(again == text, "accepted Base64 re-encodes to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: check_base64(text); break;
    case 1: (void)ms::parse_public_key_line(text); break;
    case 2: (void)ms::parse_public_key_file(text); break;
    case 3: (void)ms::parse_public_key(text); break;
    default: {
      auto sig = ms::parse_signature(text);
      if (sig) FUZZ_CHECK(sig->trusted_comment.find('\n') == std::string::npos, "comment is one line");
      break;
    }
  }
  return 0;
}
