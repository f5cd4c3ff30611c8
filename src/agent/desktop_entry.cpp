#include "agent/desktop_entry.h"

#include <vector>

namespace kelvo::desktop_entry {
namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
// Characters that make an Exec argument need quotes ([ and ] too, as the
// installer's desktop file does: quoting them is always allowed); a carriage
// return too, so it is written escaped, never raw.
constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`[]";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_group(std::string_view line) { return trim(line).starts_with('['); }

// The key of a "Key=Value" line, or empty for any other line.
std::string_view key_of(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos || trim(line).starts_with('#')) return {};
  return trim(line.substr(0, eq));
}

std::string unescape_string(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    switch (const char c = raw[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape_string(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string exec_argument(std::string_view argument) {
  std::string arg;
  for (const char c : argument) {
    if (c == '%') arg += '%';
    arg += c;
  }
  if (arg.find_first_of(kReserved) == std::string::npos) return arg;
  std::string quoted = "\"";
  for (const char c : arg) {
    if (c == '\\' || c == '"' || c == '`' || c == '$') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return escape_string(quoted);
}

std::optional<std::string> value(std::string_view text, std::string_view key) {
  bool in_group = false;
  for (const auto line : lines_of(text)) {
    if (is_group(line)) in_group = trim(line) == kGroup;
    else if (in_group && key_of(line) == key) return unescape_string(trim(line.substr(line.find('=') + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> exec_program(std::string_view exec) {
  exec = trim(exec);
  std::string program;
  if (exec.starts_with('"')) {
    std::size_t i = 1;
    for (; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
    if (i == exec.size()) return std::nullopt;
  } else {
    program = exec.substr(0, exec.find_first_of(" \t"));
  }
  if (program.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < program.size(); ++i) {
    out += program[i];
    if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
  }
  return out;
}

std::string with_value(std::string_view text, std::string_view key, std::string_view raw) {
  const std::string line_text = std::string(key) + "=" + std::string(raw);
  std::vector<std::string> out;
  std::optional<std::size_t> group_end;  // after the group's last line that is not blank
  bool in_group = false, done = false;
  for (const auto line : lines_of(text)) {
    if (is_group(line)) in_group = trim(line) == kGroup;
    if (in_group && key_of(line) == key) {
      if (!done) out.push_back(line_text);
      done = true;
      continue;
    }
    out.emplace_back(line);
    if (in_group && !trim(line).empty()) group_end = out.size();
  }
  if (!done) out.insert(group_end ? out.begin() + static_cast<std::ptrdiff_t>(*group_end) : out.begin(), line_text);
  if (!group_end && !done) out.insert(out.begin(), std::string(kGroup));
  std::string joined;
  for (const auto& line : out) joined += line + "\n";
  return joined;
}

}  // namespace kelvo::desktop_entry
