// Checking a command's JSON argument object against its declared arguments
// (agent/command_table.h). Keys match exactly; a value must already have the
// declared JSON type; a flag is optional and never wrong.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/call_table.h"

namespace kelvo::command_args {

// The error is the complete argument-error text of the first bad argument, in
// declared order.
std::expected<void, std::string> check(const platform::CallSpec& command, const nlohmann::json& args);

}  // namespace kelvo::command_args
