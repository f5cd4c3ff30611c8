// CORS for the agent's pages, which are served from an internal scheme and
// send that origin on every fetch.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace kelvo::devserver::cors {

bool is_preflight(const httplib::Request& req);
// The request names an Origin (a web page sent it) that is not one of `origins`.
bool foreign_origin(const httplib::Request& req, const std::vector<std::string>& origins);
// Adds the allow headers when the request's Origin is one of `origins`.
void add_headers(const httplib::Request& req, httplib::Response& res,
                 const std::vector<std::string>& origins);
// 204 with the allowed methods and headers; no allow headers for an unknown
// origin, so the browser refuses the real request.
void answer_preflight(const httplib::Request& req, httplib::Response& res,
                      const std::vector<std::string>& origins);

}  // namespace kelvo::devserver::cors
