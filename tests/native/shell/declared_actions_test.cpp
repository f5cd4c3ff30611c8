// What is written about the actions elsewhere agrees with the action table:
// the desktop file's launcher entries, the manual page's options and the
// README's table of the page's actions.
#include "shell/context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace kelvo::platform {
namespace {

// One table for the whole file, built on first use. The documents read below are compared with
// this table, so an action changed there has to be changed in them too.
const AppActions& built() {
  static const AppContext ctx = *build_context();
  return ctx.actions;
}

std::string read(const std::string& relative) {
  // The path starts from a directory fixed at build time, so the working directory does not
  // matter. A file that cannot be opened reads as empty text, which then fails the comparisons.
  std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a newline still counts, and a final newline does not add an empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What launching with the action's option looks like: "--punch office".
std::string launch_option(const AppAction& a) {
  // Gives an empty string for an action without an option, and the bare switch, such as "--open",
  // when the option takes no value.
  return a.option.empty() ? "" : "--" + a.option + (a.value.empty() ? "" : " " + a.value);
}

TEST(DesktopFile, HasALauncherEntryForEachActionWithALabelAndNoOther) {
  std::string listed;
  std::map<std::string, std::string> expected;  // group → its Name and Exec lines
  for (const auto& a : built().actions()) {
    if (a.launcher.empty()) continue;
    // Each name is followed by a semicolon, the last one too, as lists in desktop files are
    // written. The line is compared whole, so the order must be the table's.
    listed += a.name + ";";
    // @EXEC@ stays as it is because the template is read before the program's path is filled in.
    // The Name line must come before the Exec line.
    expected["[Desktop Action " + a.name + "]"] = "Name=" + a.launcher + "\nExec=@EXEC@ " + launch_option(a) + "\n";
  }
  std::map<std::string, std::string> groups;
  std::string group, actions_line;
  for (const auto& line : lines_of(read("config/com.norrel.kelvo-time.desktop.in"))) {
    // A header line switches the group, and the lines after it belong to that group. Each
    // non-blank line of an action's group is kept, so an extra key or a comment there makes the
    // comparison fail.
    if (line.starts_with("[")) group = line;
    else if (group == "[Desktop Entry]" && line.starts_with("Actions=")) actions_line = line;
    else if (group.starts_with("[Desktop Action") && !line.empty()) groups[group] += line + "\n";
  }
  EXPECT_EQ(actions_line, "Actions=" + listed);
  EXPECT_EQ(groups, expected);
}

// roff writes a dash as "\-".
std::string roff(std::string_view text) {
  std::string out;
  // For example, "--punch" becomes "\-\-punch".
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(ManualPage, DescribesEveryLaunchOptionWithItsValues) {
  const auto page = lines_of(read("config/kelvo-time.1.in"));
  for (const auto& o : built().options()) {
    std::string values = o.values;
    // Moves on by the three characters just written. In "office|wfh|out" the first bar is at 6 and
    // the search resumes at 9; resuming any earlier would find the same bar again and never end.
    for (std::size_t at = 0; (at = values.find('|', at)) != std::string::npos; at += 3) values.replace(at, 1, " | ");
    // The .BR macro sets its arguments in bold and roman by turns and joins them without spaces.
    // That is why the space is a quoted argument and each bar stands apart as an argument of its
    // own.
    const std::string entry =
        o.values.empty() ? ".B " + roff("--" + o.name) : ".BR " + roff("--" + o.name) + " \" \" " + values;
    EXPECT_TRUE(std::ranges::find(page, entry) != page.end()) << entry;
  }
}

TEST(Readme, ListsThePagesActionsWithTheirLaunchOptions) {
  std::vector<std::string> expected, rows;
  for (const auto& a : built().actions())
    if (a.menu_item.empty())
      expected.push_back("`" + a.name + "` | " + (a.option.empty() ? "—" : "`kelvo-time " + launch_option(a) + "`"));
  bool in_table = false;
  for (const auto& line : lines_of(read("README.md"))) {
    // The table is found by the start of its header and ends at the first line that does not begin
    // with a bar. Only rows whose first cell opens with a backtick are taken, which skips the
    // header and the rule under it.
    if (line.starts_with("| Action (`gapplication action")) in_table = true;
    else if (in_table && !line.starts_with("|")) break;
    else if (in_table && line.starts_with("| `")) {
      // Keeps the first two cells. In "| `a` | x | y |" the first separator is at 5, so the search
      // resumes at 8 and finds the next bar at 9; cutting from 2 up to there leaves "`a` | x".
      const auto second_bar = line.find(" |", line.find(" | ") + 3);
      rows.push_back(line.substr(2, second_bar - 2));
    }
  }
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace kelvo::platform
