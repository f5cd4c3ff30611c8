// The action table as built into the executable: which action each launch
// option asks for, and the tables it refuses to build from.
#include "shell/app_actions.h"
#include "shell/context.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvo::platform {
namespace {

// The context is built on the first call and kept until the process ends, so the returned
// reference stays valid and the tests of this file share one table.
const AppActions& built() {
  static const AppContext ctx = *build_context();
  return ctx.actions;
}

// The launch options as GLib hands them over: option → value ("" for a switch).
AppActions::Given from(std::map<std::string, std::string> given) {
  // The lambda takes the map over, so the reader still works after from() has returned. An option
  // that was not given reads as nullopt, while a switch that was given reads as an empty string;
  // the table needs that difference to tell the two apart.
  return [given = std::move(given)](const LaunchOption& o) -> std::optional<std::string> {
    const auto it = given.find(o.name);
    return it == given.end() ? std::nullopt : std::optional(it->second);
  };
}

TEST(LaunchOptions, AskForTheirActions) {
  struct Case {
    std::map<std::string, std::string> given;
    std::string action;
  } cases[] = {
      {{}, ""},  // an ordinary launch
      {{{"open", ""}}, "open"},
      {{{"quit", ""}}, "quit"},
      {{{"toggle-timer", ""}}, "toggle-timer"},
      {{{"punch", "office"}}, "punch-in-office"},
      {{{"punch", "wfh"}}, "punch-in-wfh"},
      {{{"punch", "out"}}, "punch-out"},
      {{{"mini-timer", ""}}, "show-mini-timer"},
      // One per launch: quit, else open, else toggle-timer, mini-timer, punch.
      {{{"open", ""}, {"quit", ""}}, "quit"},
      {{{"open", ""}, {"toggle-timer", ""}}, "open"},
      {{{"toggle-timer", ""}, {"punch", "out"}}, "toggle-timer"},
      {{{"punch", "out"}, {"mini-timer", ""}}, "show-mini-timer"},
  };
  for (const auto& c : cases) {
    // requested() answers with an expected. An ordinary launch is a success holding an empty name,
    // not an error, so the first case passes the assertion and compares "" with "".
    const auto action = built().requested(from(c.given));
    ASSERT_TRUE(action) << action.error();
    EXPECT_EQ(*action, c.action);
  }
}

// The value of punch is checked even when a higher-ranked option decides the launch: in the second
// case open alone would win, yet the empty value given with punch still makes the whole request
// fail.
TEST(LaunchOptions, AValueThePunchDoesNotTakeFailsWhateverElseIsGiven) {
  for (const auto& given : {std::map<std::string, std::string>{{"punch", "lunch"}},
                            std::map<std::string, std::string>{{"open", ""}, {"punch", ""}}}) {
    const auto action = built().requested(from(given));
    ASSERT_FALSE(action);
    // The message quotes the value as it was given, so an empty one shows up as a pair of quotes
    // with nothing between.
    EXPECT_EQ(action.error(), "--punch takes office, wfh or out, not \"" + given.at("punch") + "\"");
  }
}

TEST(LaunchOptions, ListedForHelpWithTheValuesTheyTake) {
  using Listed = std::vector<std::pair<std::string, std::string>>;
  Listed listed;
  // The listing follows the declared order, not the ranking: open stands before quit here,
  // although quit wins when both are given.
  for (const auto& o : built().options()) listed.emplace_back(o.name, o.values);
  // The three actions behind punch fold into one option whose values are joined by a bar. A switch
  // has an empty values string.
  EXPECT_EQ(listed, (Listed{{"open", ""}, {"quit", ""}, {"toggle-timer", ""}, {"punch", "office|wfh|out"},
                            {"mini-timer", ""}}));
}

TEST(ActionTable, OpenAndQuitStandForTheTrayMenuTheRestGoToThePage) {
  std::vector<std::string> page;
  std::vector<std::pair<std::string, std::string>> menu;
  for (const auto& a : built().actions()) {
    // An empty menu_item is what marks an action as the page's own. An action with one is carried
    // out as that tray menu item.
    if (a.menu_item.empty()) page.push_back(a.name);
    else menu.emplace_back(a.name, a.menu_item);
  }
  // The action's name and its menu item may differ: open stands for the item called show.
  EXPECT_EQ(menu, (std::vector<std::pair<std::string, std::string>>{{"open", "show"}, {"quit", "quit"}}));
  // start-timer and resume-timer are in this list although no launch option asks for them, so an
  // action need not have an option.
  EXPECT_EQ(page, (std::vector<std::string>{"toggle-timer", "start-timer", "punch-in-office", "punch-in-wfh",
                                            "punch-out", "show-mini-timer", "resume-timer"}));
}

// One action of a table: its name, and the option and value that ask for it.
nlohmann::json action(const char* name, const char* option = nullptr, const char* value = nullptr) {
  // A key is left out, not set to null, when its argument is missing. An option without a value
  // therefore declares a switch, and one with a value declares a choice among several.
  nlohmann::json a{{"name", name}};
  if (option) a["option"] = option;
  if (value) a["value"] = value;
  return a;
}

TEST(ActionTable, RefusesATableThatContradictsItself) {
  const auto punch = nlohmann::json::array({{{"name", "punch"}, {"help", "Punch"}}});
  const auto none = nlohmann::json::array();
  const auto ranked = nlohmann::json::array({"punch"});
  struct Case {
    const char* what;
    nlohmann::json actions;
    nlohmann::json options;
    const char* error;
    // An empty array is not null: it is passed on as a ranking that names nothing, which is how
    // the unranked option is tested.
    nlohmann::json first_of_several = nullptr;  // null: every option, in its order
  } cases[] = {
      {"a name twice", {action("a"), action("a")}, none, "declared twice"},
      {"an undeclared option", {action("a", "punch")}, none, "undeclared option --punch"},
      {"an option for nothing", {action("a")}, punch, "--punch asks for no action"},
      {"a switch and a value", {action("a", "punch"), action("b", "punch", "x")}, punch,
       "a switch for one action or takes a value for each"},
      {"two switches", {action("a", "punch"), action("b", "punch")}, punch, "a switch for one action"},
      {"a value twice", {action("a", "punch", "x"), action("b", "punch", "x")}, punch, "takes \"x\" twice"},
      {"no options", {action("a")}, nullptr, "invalid action table"},
      {"an option not ranked", {action("a", "punch", "x")}, punch, "rank each option once", none},
      {"an option ranked twice", {action("a", "punch", "x")}, punch, "rank each option once",
       nlohmann::json::array({"punch", "punch"})},
      {"a ranked option not declared", {action("a")}, none, "rank each option once", ranked},
  };
  for (const auto& c : cases) {
    nlohmann::json doc{{"actions", c.actions}, {"firstOfSeveral", c.first_of_several}};
    // A null here leaves the key out altogether, so the "no options" case tests a document without
    // the key, not one with an empty list.
    if (!c.options.is_null()) doc["options"] = c.options;
    if (c.first_of_several.is_null()) {
      // Replaces the null set above with a ranking that names each option once, so a case about
      // something else is not also wrong in its ranking. With null options the loop runs zero
      // times and the ranking stays empty.
      doc["firstOfSeveral"] = nlohmann::json::array();
      for (const auto& o : c.options) doc["firstOfSeveral"].push_back(o.at("name"));
    }
    const auto table = AppActions::from_json(doc);
    ASSERT_FALSE(table) << c.what;
    // Only a part of the message is compared, and on a mismatch the whole message is printed
    // beside the case's description.
    EXPECT_NE(table.error().find(c.error), std::string::npos) << c.what << ": " << table.error();
  }
}

}  // namespace
}  // namespace kelvo::platform
