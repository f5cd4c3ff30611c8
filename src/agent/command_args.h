// Taking the named arguments of a command out of its JSON argument object.
// Keys match exactly; a value must already have the wanted JSON type.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvo::command_args {

// Errors are the complete argument-error text for the command.
std::expected<std::string, std::string> take_string(const nlohmann::json& args, std::string_view command,
                                                    std::string_view key);
std::expected<bool, std::string> take_bool(const nlohmann::json& args, std::string_view command,
                                           std::string_view key);
// Only JSON integers within the signed 64-bit range.
std::expected<std::int64_t, std::string> take_integer(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key);

}  // namespace kelvo::command_args
