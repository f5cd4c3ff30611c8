/*
 * Wraps libsodium so that callers pass and receive std::string, holding raw bytes or text. Tokens
 * and UUIDs are built from random_bytes, and the hex digest from the raw one. base64url and its
 * decoder are inverses, both without padding.
 */
#include "crypto.h"

#include <sodium.h>

#include <vector>

namespace kelvo::devserver::crypto {

std::expected<void, std::string> init() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return std::unexpected("libsodium could not be initialised");
  return {};
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string random_token() { return base64url(random_bytes(32)); }

std::string uuid_v4() {
  auto b = random_bytes(16);
  // Byte 6 gets version 4 in its high nibble (0xab becomes 0x4b), and byte 8 gets the variant bits
  // 10 on top (0xff becomes 0xbf).
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // char may be signed, so the shift can drag in sign bits; the mask keeps the nibble, as with
    // 0xe3, which yields e.
    out += hex[(b[i] >> 4) & 0xf];
    out += hex[b[i] & 0xf];
  }
  return out;
}

std::string sha256(std::string_view data) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return out;
}

std::string sha256_hex(std::string_view data) {
  auto raw = sha256(data);
  // sodium_bin2hex also writes a NUL, hence 65 bytes for a 32-byte digest; pop_back leaves the 64
  // digits.
  std::string out(raw.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  out.pop_back();
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  // The multi-part calls take a key of any length, whereas the one-shot crypto_auth_hmacsha256
  // expects exactly 32 bytes.
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()),
                                data.size());
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&st, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string base64url(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts the terminating NUL: 32 bytes give 44 here and 43 characters after
  // the resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // drop the terminating NUL
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::vector<unsigned char> buf(text.size() * 3 / 4 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot decode and may still
  // report success, so the text counts as valid only if end reached its last byte.
  if (sodium_base642bin(buf.data(), buf.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(buf.data()), len);
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // Sizes are compared first because sodium_memcmp reads a.size() bytes from both. Its running
  // time does not depend on where the contents differ.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool password_matches(const std::string& stored_hash, std::string_view password) {
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

// The result holds the salt and cost settings along with the hash, so password_matches needs
// nothing else. It is empty when hashing fails, for instance for lack of memory, so callers must
// check.
std::string password_hash(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

}  // namespace kelvo::devserver::crypto
