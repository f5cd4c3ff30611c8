/*
 * Takes the computer's name from the first source that yields one. computer_name reads the file
 * and hands its text to pretty_host_name, which walks the lines and passes a matching value
 * through trim and unquote. An empty result sends computer_name on to gethostname.
 */
#include "shell/host_name.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace kelvo::platform {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The value as the shell would read it: single quotes keep everything,
// double quotes and bare words take a backslash as an escape.
std::string unquote(std::string_view v) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else out += c;
    } else if (c == '\\' && i + 1 < v.size()) {
      // A backslash that ends the value has nothing to escape, so it falls through and is kept.
      out += v[++i];
    } else if (c == quote) {
      quote = 0;
    } else if (!quote && (c == '"' || c == '\'')) {
      quote = c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string pretty_host_name(std::string_view machine_info) {
  std::string found;
  std::size_t start = 0;
  // A text ending in a newline gives one last empty line; start then becomes size + 1 and ends the
  // loop.
  while (start <= machine_info.size()) {
    auto end = machine_info.find('\n', start);
    if (end == std::string_view::npos) end = machine_info.size();
    const auto line = trim(machine_info.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != "PRETTY_HOSTNAME") continue;
    found = unquote(trim(line.substr(eq + 1)));  // the last assignment wins, as in the shell
  }
  // Trimmed again because quotes can protect blanks: a value of "  " comes out empty here.
  return std::string(trim(found));
}

std::string computer_name(const std::string& machine_info_path) {
  std::ifstream file(machine_info_path);
  if (file) {
    std::stringstream text;
    text << file.rdbuf();
    if (auto pretty = pretty_host_name(text.str()); !pretty.empty()) return pretty;
  }
  // Zero-filled and passed one byte short, so the last byte stays a terminator.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(trim(name));
}

}  // namespace kelvo::platform
