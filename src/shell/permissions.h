// Which framework operations a page may call: the permission table of the
// build (config/permissions.json) and the opener's URL scope.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

class PermissionTable {
 public:
  static std::expected<PermissionTable, std::string> from_json(const nlohmann::json& doc);

  // Allowed only for an own page in one of the table's windows and a listed
  // "plugin:SERVICE|OP" name. The error is the refusal text.
  std::expected<void, std::string> check(std::string_view window_label, bool own_page,
                                         std::string_view operation) const;
  bool opener_allows(std::string_view url) const;
  std::size_t size() const { return allowed_.size(); }

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> allowed_;  // "SERVICE|OP"
  std::vector<std::string> opener_scope_;       // glob patterns with a trailing "*"
};

// "plugin:window|show" → {"window", "show"}; nothing for other names.
std::optional<std::pair<std::string_view, std::string_view>> split_operation(std::string_view name);

}  // namespace kelvo::platform
