/*
 * Decides by exact match of the Origin header which web pages may read the answers, and writes the
 * CORS headers for them. A request without an Origin is neither allowed nor foreign: it gets no
 * allow headers, yet foreign_origin does not flag it. A preflight needs both add_headers and
 * answer_preflight on the same response, as the latter does not write Access-Control-Allow-Origin.
 */
#include "cors.h"

#include <algorithm>

namespace kelvo::devserver::cors {

namespace {
// Browsers refuse a cross-origin request with a custom header missing from this list, so a new
// agent header has to be added here.
constexpr const char* allowed_headers =
    "Authorization, apikey, x-client-info, x-supabase-api-version, content-type, "
    "x-workspace-slug, x-device-id, Idempotency-Key";
constexpr const char* allowed_methods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
// The hosted-auth client reads the API version header to decode error codes.
constexpr const char* exposed_headers = "X-Supabase-Api-Version, Location";

bool allowed(const httplib::Request& req, const std::vector<std::string>& origins) {
  auto origin = req.get_header_value("Origin");
  return !origin.empty() && std::ranges::find(origins, origin) != origins.end();
}
}  // namespace

bool foreign_origin(const httplib::Request& req, const std::vector<std::string>& origins) {
  return req.has_header("Origin") && !allowed(req, origins);
}

bool is_preflight(const httplib::Request& req) {
  return req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method");
}

void add_headers(const httplib::Request& req, httplib::Response& res,
                 const std::vector<std::string>& origins) {
  // Set for refused origins too, so a cache does not hand the answer made for one origin to
  // another.
  res.set_header("Vary", "Origin");
  if (!allowed(req, origins)) return;
  res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
  res.set_header("Access-Control-Expose-Headers", exposed_headers);
}

void answer_preflight(const httplib::Request& req, httplib::Response& res,
                      const std::vector<std::string>& origins) {
  res.status = 204;
  if (!allowed(req, origins)) return;
  res.set_header("Access-Control-Allow-Methods", allowed_methods);
  res.set_header("Access-Control-Allow-Headers", allowed_headers);
  res.set_header("Access-Control-Max-Age", "600");
}

}  // namespace kelvo::devserver::cors
