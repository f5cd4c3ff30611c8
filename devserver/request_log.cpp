/*
 * Builds the JSON record of one received request, together with the status passed in, for tests to
 * read back. Headers, query and body are copied with named secret fields replaced, so a test can
 * see that a field was sent without its value. Member names stay in place even when their values
 * are redacted.
 */
#include "request_log.h"

#include "clock.h"
#include "crypto.h"

namespace kelvo::devserver {

namespace {
using nlohmann::json;

constexpr const char* redacted = "[redacted]";

std::string lower(std::string s) {
  // Goes through unsigned char because std::tolower is undefined for negative values, which a
  // signed char above 0x7f would give.
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

json headers_of(const httplib::Request& req) {
  json out = json::object();
  for (const auto& [name, value] : req.headers) {
    auto key = lower(name);
    if (key == "authorization") {
      // Keep the scheme so tests can see a bearer token was sent.
      auto space = value.find(' ');
      // "Bearer abc" becomes "Bearer [redacted]"; a value without a space has no scheme to keep
      // and is replaced whole.
      out[key] = space == std::string::npos ? redacted : value.substr(0, space + 1) + redacted;
    } else if (key == "cookie") {
      out[key] = redacted;
    } else {
      out[key] = value;
    }
  }
  return out;
}

// Gives null for an empty body, the raw text for one that is not JSON, and otherwise the parsed
// value.
json body_of(const httplib::Request& req) {
  if (req.body.empty()) return nullptr;
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return req.body;
  if (body.is_object()) {
    for (const char* secret : {"password", "auth_code", "code_verifier"})
      if (body.contains(secret)) body[secret] = redacted;
    // A short hash instead of the token: enough for a test to see one token sent twice.
    if (body.contains("refresh_token"))
      body["refresh_token"] = body["refresh_token"].is_string()
                                  ? json("sha256:" + crypto::sha256_hex(body["refresh_token"].get<std::string>()).substr(0, 16))
                                  : json(redacted);
  }
  return body;
}
}  // namespace

json request_log_entry(const httplib::Request& req, int status) {
  json query = json::object();
  // The query is a JSON object, so a parameter sent twice keeps its last value.
  for (const auto& [k, v] : req.params)
    query[k] = k == "token" ? json(redacted) : json(v);
  // get_header_value gives an empty string for an absent header, so absent and empty keys are both
  // logged as null.
  auto key = req.get_header_value("Idempotency-Key");
  return {{"method", req.method},
          {"path", req.path},
          {"query", query},
          {"headers", headers_of(req)},
          {"idempotency_key", key.empty() ? json(nullptr) : json(key)},
          {"body", body_of(req)},
          {"status", status},
          {"at", iso8601(now_ms())}};
}

}  // namespace kelvo::devserver
