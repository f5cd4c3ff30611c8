#include "shell/app_actions.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelvo::platform {
namespace {

// Checks that the table agrees with itself, and gives each option the values it takes.
std::expected<void, std::string> link_options(const std::vector<AppAction>& actions,
                                              std::vector<LaunchOption>& options) {
  std::set<std::string, std::less<>> names;
  for (const auto& a : actions)
    if (a.name.empty() || !names.insert(a.name).second)
      return std::unexpected("action \"" + a.name + "\" is unnamed or declared twice");
  for (auto& o : options) {
    std::vector<std::string> values;
    std::size_t switches = 0;
    for (const auto& a : actions) {
      if (a.option != o.name) continue;
      if (a.value.empty()) ++switches;
      else if (std::ranges::find(values, a.value) == values.end()) values.push_back(a.value);
      else return std::unexpected("option --" + o.name + " takes \"" + a.value + "\" twice");
    }
    if (switches + values.size() == 0) return std::unexpected("option --" + o.name + " asks for no action");
    if (switches > 1 || (switches == 1 && !values.empty()))
      return std::unexpected("option --" + o.name + " is a switch for one action or takes a value for each");
    for (const auto& v : values) o.values += (o.values.empty() ? "" : "|") + v;
  }
  for (const auto& a : actions)
    if (!a.option.empty() && std::ranges::none_of(options, [&](const auto& o) { return o.name == a.option; }))
      return std::unexpected("action \"" + a.name + "\" names the undeclared option --" + a.option);
  return {};
}

std::expected<void, std::string> ranks_each_once(std::vector<std::string> ranked,
                                                 const std::vector<LaunchOption>& options) {
  std::vector<std::string> declared;
  for (const auto& o : options) declared.push_back(o.name);
  std::ranges::sort(ranked);
  std::ranges::sort(declared);
  if (ranked != declared) return std::unexpected("firstOfSeveral must rank each option once");
  return {};
}

// "office, wfh or out"
std::string spoken(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i)
    out += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
  return out;
}

}  // namespace

std::expected<AppActions, std::string> AppActions::from_json(const nlohmann::json& doc) {
  AppActions table;
  try {
    for (const auto& a : doc.at("actions"))
      table.actions_.push_back({a.at("name"), a.value("option", ""), a.value("value", ""), a.value("launcher", ""),
                                a.value("menuItem", "")});
    for (const auto& o : doc.at("options")) table.options_.push_back({o.at("name"), o.at("help"), ""});
    table.first_of_several_ = doc.at("firstOfSeveral").get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("invalid action table: ") + e.what());
  }
  auto valid = link_options(table.actions_, table.options_);
  if (valid) valid = ranks_each_once(table.first_of_several_, table.options_);
  if (!valid) return std::unexpected("invalid action table: " + valid.error());
  return table;
}

const AppAction* AppActions::find(std::string_view name) const {
  const auto it = std::ranges::find(actions_, name, &AppAction::name);
  return it == actions_.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> AppActions::requested(const Given& given) const {
  std::map<std::string, std::string, std::less<>> asked;  // option → its action
  for (const auto& o : options_) {
    const auto value = given(o);
    if (!value) continue;
    std::vector<std::string> values;
    const AppAction* match = nullptr;
    for (const auto& a : actions_) {
      if (a.option != o.name) continue;
      if (!a.value.empty()) values.push_back(a.value);
      if (a.value == *value) match = &a;
    }
    if (!match) return std::unexpected("--" + o.name + " takes " + spoken(values) + ", not \"" + *value + "\"");
    asked[o.name] = match->name;
  }
  for (const auto& option : first_of_several_)
    if (const auto it = asked.find(option); it != asked.end()) return it->second;
  return std::string();
}

}  // namespace kelvo::platform
