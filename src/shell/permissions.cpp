/*
 * Loads the permission table from JSON and answers whether a page may run an operation or open a
 * URL. from_json stores each allowed operation as "service|op", and check rebuilds the same key
 * from the parts split_operation returns, so the two forms must stay identical. After loading, the
 * table is only read.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <cctype>

namespace kelvo::platform {

std::optional<std::pair<std::string_view, std::string_view>> split_operation(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto bar = name.find('|');
  // Both halves must be non-empty: "plugin:window|" leaves "window|" with the bar at 6 and size 7,
  // so it is refused. The returned views point into the caller's text.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return std::pair{name.substr(0, bar), name.substr(bar + 1)};
}

std::expected<PermissionTable, std::string> PermissionTable::from_json(const nlohmann::json& doc) {
  PermissionTable table;
  try {
    for (const auto& w : doc.at("windows")) table.windows_.insert(w.get<std::string>());
    for (const auto& [service, ops] : doc.at("allow").items())
      for (const auto& op : ops) table.allowed_.insert(service + "|" + op.get<std::string>());
    for (const auto& pattern : doc.at("scopes").at("opener:open_url"))
      table.opener_scope_.push_back(pattern.get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    // One missing key or wrongly typed entry rejects the whole document; the partly filled table
    // is dropped.
    return std::unexpected(std::string("invalid permission table: ") + e.what());
  }
  return table;
}

std::expected<void, std::string> PermissionTable::check(std::string_view window_label, bool own_page,
                                                        std::string_view operation) const {
  const auto parts = split_operation(operation);
  if (!parts) return std::unexpected("operation " + std::string(operation) + " is not a framework operation");
  const std::string key = std::string(parts->first) + "|" + std::string(parts->second);
  if (!own_page)
    return std::unexpected(key + " not allowed: the calling page is not one of the application's own pages");
  if (!windows_.contains(window_label))
    return std::unexpected(key + " not allowed: window \"" + std::string(window_label) +
                           "\" has no permissions");
  // The operation list is shared: every window in windows_ gets the same operations.
  if (!allowed_.contains(key))
    return std::unexpected(key + " not allowed: the operation is not in the window's permission table");
  return {};
}

bool PermissionTable::opener_allows(std::string_view url) const {
  // Scheme comparison ignores case, as URL schemes do; the rest must match literally.
  auto lower = [](std::string_view s) {
    std::string out(s);
    // Taking unsigned char keeps bytes above 127 from reaching std::tolower as negative values.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  for (const auto& pattern : opener_scope_) {
    // Cuts the last character before knowing it is "*"; the ends_with test below discards patterns
    // where it is not. An empty pattern fails there too.
    const std::string_view prefix = std::string_view(pattern).substr(0, pattern.size() - 1);
    if (pattern.ends_with('*') && url.size() >= prefix.size() && lower(url.substr(0, prefix.size())) == prefix)
      return true;
  }
  return false;
}

}  // namespace kelvo::platform
