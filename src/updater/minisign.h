// Verification of minisign signatures with libsodium: public keys, signature
// files, the legacy ("Ed") and pre-hashed ("ED") algorithms, and the global
// signature that makes the trusted comment trustworthy.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kelvo::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": signs BLAKE2b-512 of the file; "Ed": the file itself
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // text after "trusted comment: ", not yet trusted
  std::array<std::uint8_t, 64> global_signature{};
};

// Strict Base64 (standard alphabet, padding, no stray characters or bits).
std::expected<std::string, std::string> decode_base64(std::string_view text);

// The key line alone (Base64 of "Ed" + key id + key).
std::expected<PublicKey, std::string> parse_public_key_line(std::string_view line);

// The whole public-key file: an untrusted comment line, then the key line.
std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text);

// The Base64 encoding of a public-key file, the form the agent is configured with.
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_of_file);

// A .minisig file's text.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks the algorithm, key id, the signature over `data`, then the global
// signature over signature + trusted comment. Returns the trusted comment
// only when every check passed.
std::expected<std::string, std::string> verify(const PublicKey& key, const Signature& sig,
                                               std::span<const std::uint8_t> data);

// Key ids as minisign prints them (upper-case hex of the little-endian number).
std::string key_id_hex(const KeyId& id);

}  // namespace kelvo::updater::minisign
