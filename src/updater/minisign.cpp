/*
 * Parses minisign public keys and signature files, and checks a signature over data in memory with
 * libsodium. The text is split into lines and Base64-decoded, and the bytes are then cut at fixed
 * offsets into an algorithm tag, a key id and the key or signature. verify takes the parsed
 * results and checks the key id, the signature over the data and last the global signature over
 * the comment. Until verify has succeeded, the trusted comment in a Signature is unchecked text.
 */
#include "updater/minisign.h"

#include <cctype>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kelvo::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure. The static runs it once, even with several threads.
bool init_sodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Splits into lines, accepting "\n" or "\r\n" endings; a final newline is optional.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", while
  // "a\n\n" gives "a" and an empty line, which counts towards the exact line totals the parsers
  // demand.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Reads exactly N bytes without a check, so callers compare the decoded length first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, out.begin());
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!init_sodium()) return std::unexpected("libsodium could not be initialised");
  if (text.empty() || text.size() % 4 != 0)
    return std::unexpected("invalid Base64: length is not a multiple of 4");
  // libsodium decodes some bytes outside the alphabet (non-ASCII ones) as
  // digits, so the alphabet is checked here first.
  for (const char c : text) {
    // The cast matters: passing a negative char to isalnum is undefined behaviour.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
      return std::unexpected("invalid Base64");
  }
  // Room for the unpadded case, cut to the real length afterwards: the 100 characters of a
  // signature line reserve 75 bytes and decode to 74.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t out_len = 0;
  const char* end = nullptr;
  // libsodium rejects characters outside the alphabet, wrong padding and
  // non-zero trailing bits; `end` shows whether all input was consumed.
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                             text.size(), nullptr, &out_len, &end, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) return std::unexpected("invalid Base64");
  out.resize(out_len);
  return out;
}

std::expected<PublicKey, std::string> parse_public_key_line(std::string_view line) {
  auto raw = decode_base64(line);
  if (!raw) return std::unexpected("public key: " + raw.error());
  // An exact length of 42 keeps the cuts below in range: tag at 0, key id at 2, key at 10.
  if (raw->size() != 2 + 8 + 32) return std::unexpected("public key: wrong length");
  if (raw->substr(0, 2) != "Ed") return std::unexpected("public key: unknown algorithm");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected("public key: expected an untrusted comment line and a key line");
  return parse_public_key_line(lines[1]);
}

// Base64 is undone twice on this path: once for the whole file here, and once for the key line
// inside it.
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_of_file) {
  auto file = decode_base64(base64_of_file);
  if (!file) return std::unexpected("public key: " + file.error());
  return parse_public_key_file(*file);
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(
        "signature: expected untrusted comment, signature, trusted comment and global signature");
  auto raw = decode_base64(lines[1]);
  if (!raw) return std::unexpected("signature: " + raw.error());
  if (raw->size() != 2 + 8 + 64) return std::unexpected("signature: wrong length");
  Signature sig;
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  // "ED" signs a BLAKE2b hash of the data, "Ed" the data itself; the tag decides which message
  // verify builds.
  if (alg == "ED") sig.prehashed = true;
  else if (alg != "Ed") return std::unexpected("signature: unknown algorithm");
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  // kTrusted ends in a space, so the comment starts right after it; any further spaces belong to
  // the signed text.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global) return std::unexpected("signature: global signature: " + global.error());
  if (global->size() != 64) return std::unexpected("signature: global signature: wrong length");
  copy_bytes(sig.global_signature, *global);
  return sig;
}

std::expected<std::string, std::string> verify(const PublicKey& key, const Signature& sig,
                                               std::span<const std::uint8_t> data) {
  if (!init_sodium()) return std::unexpected("libsodium could not be initialised");
  // The key id proves nothing by itself; comparing it first gives a clearer error than a failed
  // verification would.
  if (sig.key_id != key.key_id)
    return std::unexpected("signature made with another key (key id " + key_id_hex(sig.key_id) +
                           ", expected " + key_id_hex(key.key_id) + ")");
  // Declared outside the branch because `message` may point into it until the check below. The
  // full 64 bytes are the hash length that minisign signs.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = data;
  if (sig.prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0)
    return std::unexpected("signature verification failed");
  // The global signature covers the 64 raw signature bytes followed by the comment, so a 40-byte
  // comment makes a 104-byte message. Without this check, a comment could be altered or taken from
  // another release while the data still verified.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return std::unexpected("trusted comment verification failed");
  return sig.trusted_comment;
}

std::string key_id_hex(const KeyId& id) {
  std::string out;
  // The id is stored with its lowest byte first and printed highest first: bytes 01 02 03 04 05 06
  // 07 08 give "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", *it);
    out += buf;
  }
  return out;
}

}  // namespace kelvo::updater::minisign
