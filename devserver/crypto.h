// Random values, hashes and password checks, all through libsodium.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::devserver::crypto {

// Must run once before any other function here.
std::expected<void, std::string> init();

std::string random_bytes(std::size_t n);
// 32 random bytes as unpadded base64url: refresh tokens, auth codes, link tokens.
std::string random_token();
std::string uuid_v4();

std::string sha256(std::string_view data);      // raw 32 bytes
std::string sha256_hex(std::string_view data);  // how one-time secrets are kept at rest
std::string hmac_sha256(std::string_view key, std::string_view data);

std::string base64url(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

bool equal_constant_time(std::string_view a, std::string_view b);
bool password_matches(const std::string& stored_hash, std::string_view password);
std::string password_hash(std::string_view password);

}  // namespace kelvo::devserver::crypto
