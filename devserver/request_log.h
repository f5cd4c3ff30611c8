// One entry of the control API's request log.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace kelvo::devserver {

// Method, path, query, headers, idempotency key, body and the status
// answered (0 when the connection was dropped). Credentials are redacted:
// the bearer token, passwords, codes and verifiers; a refresh token shows as
// "sha256:" and the first 16 hex digits of its hash.
nlohmann::json request_log_entry(const httplib::Request& req, int status);

}  // namespace kelvo::devserver
