// HS256 JSON Web Tokens, the form of the hosted-auth service's access tokens.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelvo::devserver::jwt {

std::string sign_hs256(const nlohmann::json& claims, std::string_view secret);

// Checks the form, the algorithm, the signature and "exp" against `now`
// (Unix seconds). The error text says which check failed.
std::expected<nlohmann::json, std::string> verify_hs256(std::string_view token,
                                                        std::string_view secret,
                                                        std::int64_t now);

}  // namespace kelvo::devserver::jwt
