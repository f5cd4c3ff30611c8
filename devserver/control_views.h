// Control API answers that read or change the store.
#pragma once

#include "context.h"
#include "reply.h"

#include <nlohmann/json.hpp>

namespace kelvo::devserver::control_views {

// {workspace, ...policy members}: merged into that workspace's policy.
Reply update_policy(Context& ctx, const nlohmann::json& body);
Reply applied(Context& ctx, const nlohmann::json& body);
Reply magic_links(Context& ctx, const nlohmann::json& body);
Reply activity(Context& ctx, const nlohmann::json& body);

}  // namespace kelvo::devserver::control_views
