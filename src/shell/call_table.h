// The declared tables of what pages may call over the bridge: the agent's
// commands (agent/command_table.h) and the framework operations the agent
// carries out (shell/framework_op_table.h). Each table is JSON text that
// the native side reads here and the interface's agreement test
// (web/native/call_tables.test.ts) reads too, so both sides follow one
// declaration. A row:
//   {"name": ..., "args": {NAME: TYPE, ...}, "result": "KIND | KIND",
//    "windows": [...], "runs": "off_loop" | "off_loop_only", "needs": SERVICE}
// TYPE is string, boolean, integer, number, flag (optional; only true counts),
// array, any, or an object of declared fields. Arguments keep their order:
// a command reports the first bad one. KIND is a JSON kind of the reply
// (null, boolean, integer, number, string, object, array).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

enum class ArgType { string, boolean, integer, number, flag, array, object, any };

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::any;
  std::vector<ArgSpec> fields;  // an object's declared fields
};

// Where a command runs: on the loop; off it where there is a loop to keep
// free (direct callers may still run it); or only ever off it.
enum class Runs { on_loop, off_loop, off_loop_only };

struct CallSpec {
  std::string name;
  std::vector<ArgSpec> args;
  std::vector<std::string> result;   // the reply's possible JSON kinds
  std::vector<std::string> windows;  // commands: the windows whose pages may call it
  Runs runs = Runs::on_loop;
  std::string needs;  // commands: the service it cannot run without
};

std::expected<std::vector<CallSpec>, std::string> parse_call_table(std::string_view json_text);

// A built-in declaration as read once at first use: its rows, or (rows
// empty) why it could not be read, for the agreement checks to report.
struct DeclaredCalls {
  std::vector<CallSpec> specs;
  std::string error;
};
DeclaredCalls read_declared_calls(std::string_view json_text);

const CallSpec* find_call(std::span<const CallSpec> table, std::string_view name);

// Whether a reply value is of one of the declared kinds.
bool reply_fits(const CallSpec& spec, const nlohmann::json& value);

// A call's arguments as declared: a value is seen only under a declared name
// and with its declared type; anything else reads as absent. Refers to the
// specs and the arguments, which must outlive it.
class DeclaredArgs {
 public:
  DeclaredArgs(std::span<const ArgSpec> specs, const nlohmann::json& args) : specs_(specs), args_(&args) {}

  std::string text(std::string_view name, std::string fallback = {}) const;
  bool boolean(std::string_view name, bool fallback) const;
  std::int64_t integer(std::string_view name, std::int64_t fallback) const;
  bool flag(std::string_view name) const;
  // An argument as given, whatever its declared type; null when absent.
  nlohmann::json value(std::string_view name) const;
  // An object argument's fields; the arguments themselves when it is not
  // given as an object (the framework's client sends either form).
  DeclaredArgs fields(std::string_view name) const;
  const nlohmann::json& json() const { return *args_; }

 private:
  const nlohmann::json* find(std::string_view name, ArgType type) const;

  std::span<const ArgSpec> specs_;
  const nlohmann::json* args_;
};

}  // namespace kelvo::platform
