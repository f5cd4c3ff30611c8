// The application's actions as config/actions.json declares them: the D-Bus
// actions, the launch options that hand one to the running agent, and the
// desktop file's launcher entries all follow from this one table.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

struct AppAction {
  std::string name;       // the D-Bus action
  std::string option;     // launch option that asks for it, without "--"; empty: none
  std::string value;      // what that option takes for this action; empty: the option is a switch
  std::string launcher;   // label of its entry in launcher menus; empty: none
  std::string menu_item;  // tray menu item it does what of; empty: the main window's page carries it out
};

struct LaunchOption {
  std::string name;    // without "--"
  std::string help;
  std::string values;  // "office|wfh|out" for an option that takes a value; empty: a switch
};

class AppActions {
 public:
  static std::expected<AppActions, std::string> from_json(const nlohmann::json& doc);

  const std::vector<AppAction>& actions() const { return actions_; }
  // In the order --help lists them.
  const std::vector<LaunchOption>& options() const { return options_; }
  const AppAction* find(std::string_view name) const;

  // What a launch option was given: its value, "" for a switch; nullopt when absent.
  using Given = std::function<std::optional<std::string>(const LaunchOption&)>;
  // The action the launch options ask for, empty when none does; of several,
  // the one whose option ranks first in the table's firstOfSeveral. A value
  // the option does not take fails, whatever else was given.
  std::expected<std::string, std::string> requested(const Given& given) const;

 private:
  std::vector<AppAction> actions_;
  std::vector<LaunchOption> options_;
  std::vector<std::string> first_of_several_;  // option names, the one carried out first
};

}  // namespace kelvo::platform
