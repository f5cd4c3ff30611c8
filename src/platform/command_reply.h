// What a command or framework operation answers: its JSON value, or the plain
// error text the page's promise is rejected with.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvo::platform {

using CommandReply = std::expected<nlohmann::json, std::string>;

}  // namespace kelvo::platform
