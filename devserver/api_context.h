// Who is calling the ERP API: the bearer check, the workspace check and the
// idempotency-key rule shared by every /api/v1 handler.
#pragma once

#include "context.h"
#include "reply.h"
#include "sqlite_db.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace kelvo::devserver::api {

struct Caller {
  std::string user_id;
  std::string email;
  std::string device_id;  // "x-device-id", may be empty
  // Set when the route needs a workspace:
  std::int64_t workspace_id = 0;
  std::string workspace_slug;
  std::int64_t employee_id = 0;
};

using Handler = std::function<Reply(Db&, const Caller&, const httplib::Request&)>;

enum class Scope { user, workspace };

// Wraps a handler: one store transaction, the caller identified (401 for a
// missing, invalid or expired token; 400/403 for the workspace header), and
// for POSTs with "Idempotency-Key" the key applied at most once (409 after).
httplib::Server::Handler route(Context& ctx, Scope scope, Handler fn);

// Appends to the log of applied actions that the control API lists.
void record_applied(Db& db, const Caller& caller, const std::string& kind,
                    const httplib::Request& req, const nlohmann::json& detail);

// The workspace's policy and enabled modules as stored.
nlohmann::json workspace_policy(Db& db, std::int64_t workspace_id);

// Reads an integer id sent as a number or a numeric string.
std::optional<std::int64_t> id_value(const nlohmann::json& v);

}  // namespace kelvo::devserver::api
