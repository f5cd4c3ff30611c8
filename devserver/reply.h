// The answer a handler computes before it is written to the wire; handlers
// that change data return one from inside a store transaction, which commits
// only when the status is below 400.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kelvo::devserver {

struct Reply {
  int status = 200;
  nlohmann::json body;  // null: no body (204 and the like)
};

// ERP API errors carry their readable text in "error".
inline Reply api_error(int status, const std::string& text) {
  return {status, nlohmann::json{{"error", text}}};
}

inline void write_reply(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  if (!reply.body.is_null()) res.set_content(reply.body.dump(), "application/json");
}

// The request body as a JSON object; anything else (also an empty body) is an
// empty object, which the handlers' own checks then reject.
inline nlohmann::json json_body(const httplib::Request& req) {
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  return body.is_object() ? body : nlohmann::json::object();
}

}  // namespace kelvo::devserver
