#include "agent/command_args.h"

#include <limits>

namespace kelvo::command_args {
namespace {

using nlohmann::json;

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// What was found, for the wrong-type reason.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unsupported value";
  }
}

// The value under the key; a non-object argument value holds no keys.
std::expected<const json*, std::string> find(const json& args, std::string_view command, std::string_view key) {
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) return &*it;
  }
  return std::unexpected(argument_error(
      command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

std::expected<std::string, std::string> take_string(const json& args, std::string_view command,
                                                    std::string_view key) {
  auto value = find(args, command, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) {
    return std::unexpected(argument_error(command, key, "invalid type: " + describe(**value) + ", expected a string"));
  }
  return (*value)->get<std::string>();
}

std::expected<bool, std::string> take_bool(const json& args, std::string_view command, std::string_view key) {
  auto value = find(args, command, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) {
    return std::unexpected(argument_error(command, key, "invalid type: " + describe(**value) + ", expected a boolean"));
  }
  return (*value)->get<bool>();
}

std::expected<std::int64_t, std::string> take_integer(const json& args, std::string_view command,
                                                      std::string_view key) {
  auto value = find(args, command, key);
  if (!value) return std::unexpected(value.error());
  const json& v = **value;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
    return std::unexpected(argument_error(command, key, "invalid value: integer `" + v.dump() + "`, expected i64"));
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::unexpected(argument_error(command, key, "invalid type: " + describe(v) + ", expected i64"));
}

template <typename T>
std::expected<void, std::string> only_error(std::expected<T, std::string> taken) {
  if (!taken) return std::unexpected(std::move(taken.error()));
  return {};
}

}  // namespace

std::expected<void, std::string> check(const platform::CallSpec& command, const json& args) {
  for (const auto& arg : command.args) {
    std::expected<void, std::string> ok;
    switch (arg.type) {
      case platform::ArgType::string: ok = only_error(take_string(args, command.name, arg.name)); break;
      case platform::ArgType::boolean: ok = only_error(take_bool(args, command.name, arg.name)); break;
      case platform::ArgType::integer: ok = only_error(take_integer(args, command.name, arg.name)); break;
      case platform::ArgType::flag: break;
      default: ok = std::unexpected("command " + command.name + " declares an argument type commands do not take");
    }
    if (!ok) return ok;
  }
  return {};
}

}  // namespace kelvo::command_args
