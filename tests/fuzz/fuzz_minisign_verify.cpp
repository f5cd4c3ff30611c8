// The verifier against one real key pair (fixed seed, made with libsodium):
// the input is a signature file, two NUL bytes, then the signed data. The
// seed input is the genuine signature of kData; any accepted input must be
// that data with that trusted comment, whatever else was mutated.
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "updater/minisign.h"

namespace ms = kelvo::updater::minisign;

namespace {

// The fuzz entry compares accepted bodies and comments with these two constants. After changing
// either, write the seed input anew: an old one still carries a genuine signature and would trip
// the checks.
constexpr std::string_view kData = "kelvo-time release archive bytes\n";
constexpr std::string_view kComment = "kelvo-time 0.2.0 kelvo-time-0.2.0-linux-x86_64.tar.gz";
// Set once in LLVMFuzzerInitialize, which libFuzzer runs before the first input, and only read
// after that.
ms::PublicKey g_key;

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops the terminating NUL that the length macro counts: 3 bytes need a buffer of 5 and leave 4
  // characters.
  out.resize(out.size() - 1);
  return out;
}

// A pre-hashed ("ED") minisign signature file for kData.
std::string make_signature(const unsigned char* sk, std::string_view key_id) {
  unsigned char hash[64];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(kData.data()), kData.size(), nullptr, 0);
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
  std::string global_input(reinterpret_cast<const char*>(sig), sizeof sig);
  // The second signature covers the 64 raw bytes of the first and then the comment, without its
  // prefix or line break, which ties the comment to this signature.
  global_input += kComment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), sk);
  // 2 + 8 + 64 = 74 bytes, so 100 Base64 characters.
  const std::string blob = "ED" + std::string(key_id) + std::string(reinterpret_cast<const char*>(sig), 64);
  return "untrusted comment: signature from the fuzz key\n" + base64(blob) + "\ntrusted comment: " +
         std::string(kComment) + "\n" + base64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FUZZ_CHECK(sodium_init() >= 0, "libsodium starts");
  // A constant seed gives the same key pair on each run, so saved inputs stay valid.
  unsigned char seed[crypto_sign_SEEDBYTES] = {7};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed);
  const std::string key_id = "\x11\x22\x33\x44\x55\x66\x77\x88";
  auto key = ms::parse_public_key_line(base64("Ed" + key_id + std::string(reinterpret_cast<char*>(pk), 32)));
  FUZZ_CHECK(key.has_value(), "the fuzz key parses");
  g_key = *key;
  // The explicit length keeps both NULs; from the bare literal the string would come out empty.
  const std::string seed_input = make_signature(sk, key_id) + std::string("\0\0", 2) + std::string(kData);
  if (const char* path = std::getenv("KELVO_FUZZ_WRITE_SEED")) {
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(seed_input.data(), 1, seed_input.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Splits at the first NUL pair; later pairs stay in the body.
  const auto cut = input.find(std::string_view("\0\0", 2));
  if (cut == std::string_view::npos) return 0;
  auto sig = ms::parse_signature(input.substr(0, cut));
  if (!sig) return 0;
  const auto body = input.substr(cut + 2);
  auto trusted = ms::verify(g_key, *sig,
                            std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  if (trusted) {
    // The secret key signs just one body and one comment, in LLVMFuzzerInitialize, so anything
    // else accepted here points to a fault in parsing or verifying.
    FUZZ_CHECK(body == kData, "only the signed data verifies");
    FUZZ_CHECK(*trusted == kComment, "only the signed comment is trusted");
  }
  return 0;
}
