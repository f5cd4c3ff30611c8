#include "shell/call_table.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace kelvo::platform {
namespace {

// The arguments' order is part of the declaration: keep it as written.
using ordered = nlohmann::ordered_json;

constexpr std::array<std::pair<std::string_view, ArgType>, 7> kArgTypes{{
    {"string", ArgType::string},
    {"boolean", ArgType::boolean},
    {"integer", ArgType::integer},
    {"number", ArgType::number},
    {"flag", ArgType::flag},
    {"array", ArgType::array},
    {"any", ArgType::any},
}};
constexpr std::array<std::string_view, 7> kResultKinds{"null",   "boolean", "integer", "number",
                                                       "string", "object",  "array"};
constexpr std::array<std::string_view, 6> kRowKeys{"name", "args", "result", "windows", "runs", "needs"};

std::expected<std::vector<ArgSpec>, std::string> parse_args(const ordered& args, const std::string& where) {
  if (!args.is_object()) return std::unexpected(where + ": args must be an object");
  std::vector<ArgSpec> out;
  for (const auto& [name, type] : args.items()) {
    ArgSpec spec{name, ArgType::object, {}};
    if (type.is_object()) {
      auto fields = parse_args(type, where + "." + name);
      if (!fields) return std::unexpected(fields.error());
      spec.fields = std::move(*fields);
    } else {
      const auto known = std::ranges::find(kArgTypes, type.is_string() ? type.get<std::string>() : "",
                                           &std::pair<std::string_view, ArgType>::first);
      if (known == kArgTypes.end()) return std::unexpected(where + ": argument " + name + " has an unknown type");
      spec.type = known->second;
    }
    out.push_back(std::move(spec));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> parse_result(const ordered& result, const std::string& where) {
  if (!result.is_string()) return std::unexpected(where + ": result must be a string");
  std::vector<std::string> kinds;
  std::string text = result.get<std::string>();
  for (std::size_t start = 0; start <= text.size();) {
    auto end = std::min(text.find('|', start), text.size());
    auto kind = text.substr(start, end - start);
    std::erase(kind, ' ');
    if (std::ranges::find(kResultKinds, kind) == kResultKinds.end())
      return std::unexpected(where + ": unknown result kind \"" + kind + "\"");
    kinds.push_back(std::move(kind));
    start = end + 1;
  }
  return kinds;
}

std::expected<CallSpec, std::string> parse_row(const ordered& row) {
  if (!row.is_object() || !row.contains("name") || !row["name"].is_string() || row["name"].get<std::string>().empty())
    return std::unexpected(std::string("a row without a name"));
  CallSpec spec;
  spec.name = row["name"].get<std::string>();
  for (const auto& [key, _] : row.items())
    if (std::ranges::find(kRowKeys, key) == kRowKeys.end()) return std::unexpected(spec.name + ": unknown key " + key);
  if (row.contains("args")) {
    auto args = parse_args(row["args"], spec.name);
    if (!args) return std::unexpected(args.error());
    spec.args = std::move(*args);
  }
  auto result = parse_result(row.value("result", ordered()), spec.name);
  if (!result) return std::unexpected(result.error());
  spec.result = std::move(*result);
  if (row.contains("windows")) {
    if (!row["windows"].is_array()) return std::unexpected(spec.name + ": windows must be a list");
    for (const auto& w : row["windows"]) {
      if (!w.is_string()) return std::unexpected(spec.name + ": windows must be names");
      spec.windows.push_back(w.get<std::string>());
    }
  }
  const auto runs = row.value("runs", std::string("on_loop"));
  if (runs == "off_loop") spec.runs = Runs::off_loop;
  else if (runs == "off_loop_only") spec.runs = Runs::off_loop_only;
  else if (runs != "on_loop") return std::unexpected(spec.name + ": unknown runs \"" + runs + "\"");
  if (row.contains("needs")) {
    if (!row["needs"].is_string()) return std::unexpected(spec.name + ": needs must be a name");
    spec.needs = row["needs"].get<std::string>();
  }
  return spec;
}

bool fits(ArgType type, const nlohmann::json& v) {
  switch (type) {
    case ArgType::string: return v.is_string();
    case ArgType::boolean: return v.is_boolean();
    case ArgType::integer: return v.is_number_integer();
    case ArgType::number: return v.is_number();
    case ArgType::flag: return v.is_boolean();
    case ArgType::array: return v.is_array();
    case ArgType::object: return v.is_object();
    case ArgType::any: return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<CallSpec>, std::string> parse_call_table(std::string_view json_text) {
  ordered doc;
  try {
    doc = ordered::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("not JSON: ") + e.what());
  }
  if (!doc.is_array()) return std::unexpected(std::string("the table must be a list of rows"));
  std::vector<CallSpec> table;
  std::set<std::string, std::less<>> names;
  for (const auto& row : doc) {
    auto spec = parse_row(row);
    if (!spec) return std::unexpected(spec.error());
    if (!names.insert(spec->name).second) return std::unexpected(spec->name + " is declared twice");
    table.push_back(std::move(*spec));
  }
  return table;
}

const CallSpec* find_call(std::span<const CallSpec> table, std::string_view name) {
  const auto it = std::ranges::find(table, name, &CallSpec::name);
  return it == table.end() ? nullptr : &*it;
}

bool reply_fits(const CallSpec& spec, const nlohmann::json& value) {
  return std::ranges::any_of(spec.result, [&value](const std::string& kind) {
    if (kind == "null") return value.is_null();
    if (kind == "boolean") return value.is_boolean();
    if (kind == "integer") return value.is_number_integer();
    if (kind == "number") return value.is_number();
    if (kind == "string") return value.is_string();
    if (kind == "object") return value.is_object();
    return kind == "array" && value.is_array();
  });
}

// An `any` argument is read as whatever type the reader asks for.
const nlohmann::json* DeclaredArgs::find(std::string_view name, ArgType type) const {
  const auto spec = std::ranges::find(specs_, name, &ArgSpec::name);
  if (spec == specs_.end() || (spec->type != type && spec->type != ArgType::any) || !args_->is_object())
    return nullptr;
  const auto it = args_->find(name);
  return it != args_->end() && fits(type, *it) ? &*it : nullptr;
}

std::string DeclaredArgs::text(std::string_view name, std::string fallback) const {
  const auto* v = find(name, ArgType::string);
  return v ? v->get<std::string>() : fallback;
}

bool DeclaredArgs::boolean(std::string_view name, bool fallback) const {
  const auto* v = find(name, ArgType::boolean);
  return v ? v->get<bool>() : fallback;
}

std::int64_t DeclaredArgs::integer(std::string_view name, std::int64_t fallback) const {
  const auto* v = find(name, ArgType::integer);
  return v ? v->get<std::int64_t>() : fallback;
}

bool DeclaredArgs::flag(std::string_view name) const {
  const auto* v = find(name, ArgType::flag);
  return v && v->get<bool>();
}

nlohmann::json DeclaredArgs::value(std::string_view name) const {
  const auto spec = std::ranges::find(specs_, name, &ArgSpec::name);
  if (spec == specs_.end()) return nullptr;
  const auto* v = find(name, spec->type);
  return v ? *v : nlohmann::json(nullptr);
}

DeclaredArgs DeclaredArgs::fields(std::string_view name) const {
  const auto spec = std::ranges::find(specs_, name, &ArgSpec::name);
  if (spec == specs_.end() || spec->type != ArgType::object) return DeclaredArgs({}, *args_);
  const auto* given = find(name, ArgType::object);
  return DeclaredArgs(spec->fields, given ? *given : *args_);
}

DeclaredCalls read_declared_calls(std::string_view json_text) {
  auto parsed = parse_call_table(json_text);
  if (!parsed) return {{}, parsed.error()};
  return {std::move(*parsed), {}};
}

}  // namespace kelvo::platform
