/*
 * Builds and checks three-part tokens: header, claims and signature, each in base64url and joined
 * by dots. Verification splits and decodes the parts, then checks the algorithm, then the
 * signature, and only then parses the claims. Both directions compute the HMAC over the encoded
 * text of the first two parts.
 */
#include "jwt.h"

#include "crypto.h"

namespace kelvo::devserver::jwt {

std::string sign_hs256(const nlohmann::json& claims, std::string_view secret) {
  const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  std::string input = crypto::base64url(header.dump()) + "." + crypto::base64url(claims.dump());
  return input + "." + crypto::base64url(crypto::hmac_sha256(secret, input));
}

std::expected<nlohmann::json, std::string> verify_hs256(std::string_view token,
                                                        std::string_view secret,
                                                        std::int64_t now) {
  auto first = token.find('.');
  auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required: "a.b" and "a.b.c.d" are both malformed.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return std::unexpected("token is malformed");
  auto header_raw = crypto::base64url_decode(token.substr(0, first));
  auto claims_raw = crypto::base64url_decode(token.substr(first + 1, second - first - 1));
  auto signature = crypto::base64url_decode(token.substr(second + 1));
  if (!header_raw || !claims_raw || !signature) return std::unexpected("token is malformed");

  auto header = nlohmann::json::parse(*header_raw, nullptr, false);
  if (!header.is_object() || header.value("alg", "") != "HS256")
    return std::unexpected("signing method is not HS256");
  // Signs the text as received, not re-serialised JSON, whose member order or spacing could differ
  // from the sender's and change the HMAC.
  auto expected_sig = crypto::hmac_sha256(secret, token.substr(0, second));
  if (!crypto::equal_constant_time(expected_sig, *signature))
    return std::unexpected("signature is invalid");

  auto claims = nlohmann::json::parse(*claims_raw, nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer())
    return std::unexpected("token has invalid claims");
  // A token is already expired in the second named by exp: with now at 1000, an exp of 1000 is
  // refused and 1001 passes.
  if (claims["exp"].get<std::int64_t>() <= now) return std::unexpected("token is expired");
  return claims;
}

}  // namespace kelvo::devserver::jwt
