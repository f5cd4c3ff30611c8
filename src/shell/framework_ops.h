// The framework operations behind "plugin:SERVICE|OP" names, carried out on
// the application layer as declared in shell/framework_op_table.h.
// Permission is checked by the caller first.
#pragma once

#include "platform/application.h"
#include "shell/call_table.h"
#include "shell/permissions.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::platform {

class FrameworkOps {
 public:
  FrameworkOps(Application& app, const PermissionTable& permissions, std::string app_name,
               std::string app_version, std::string app_id);
  void set_updater(std::shared_ptr<UpdaterPort> updater) { updater_ = std::move(updater); }

  // Replies exactly once, now or later (the updater's operations reply after
  // their work is done off the loop).
  void call(std::string_view caller_label, std::string_view service, std::string_view op,
            const nlohmann::json& args, std::function<void(CommandReply)> reply);

  // What a page's operation works with.
  struct Call {
    FrameworkOps& ops;
    std::string_view caller;  // the label of the calling page's window
    DeclaredArgs args;
    std::function<void(CommandReply)> reply;
  };

  // The declared operations, and where the declaration and the handlers
  // disagree (none in a sound build).
  static const std::vector<CallSpec>& declared();
  static std::vector<std::string> table_problems();

 private:
  Application& app_;
  const PermissionTable& permissions_;
  std::string name_, version_, id_;
  std::shared_ptr<UpdaterPort> updater_;
  std::int64_t next_listener_id_ = 1;

  friend struct FrameworkHandlers;
};

}  // namespace kelvo::platform
