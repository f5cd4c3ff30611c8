#include "server.h"

#include "clock.h"
#include "connection_drop.h"
#include "cors.h"
#include "request_log.h"

#include <algorithm>
#include <thread>

namespace kelvo::devserver {

namespace {
using Handled = httplib::Server::HandlerResponse;

// Per request, set before routing and read after it on the same thread.
thread_local bool drop_after_apply = false;
thread_local bool already_logged = false;

bool is_control(const httplib::Request& req) { return req.path.starts_with("/control"); }

void drop(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  ctx.control.log_request(request_log_entry(req, 0));
  already_logged = true;
  drop_connection(req, ctx.port);
  res.status = 503;  // never reaches the client
}

const char* reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Injected failure";
  }
}

// A fault is answered before routing, so the request's body is never read.
// The answer tells the client to close the connection: kept alive, the unread
// body would be taken as the start of the client's next request on it.
void answer_fault(const Fault& fault, httplib::Response& res) {
  res.status = fault.status;
  res.set_header("Connection", "close");
  if (fault.body)
    res.set_content(*fault.body, "application/json");
  else
    res.set_content(nlohmann::json{{"error", reason_phrase(fault.status)}}.dump(),
                    "application/json");
}

// A page on another site can reach loopback through a name it rebinds to
// 127.0.0.1; its requests then carry that name. Only our own address is served.
bool own_host(const Context& ctx, const httplib::Request& req) {
  const auto host = req.get_header_value("Host");
  // Appended piece by piece: GCC 12 warns wrongly on "..." + a temporary at -O3.
  std::string port = ":";
  port += std::to_string(ctx.port);
  if (host == "127.0.0.1" + port || host == "localhost" + port) return true;
  return std::ranges::find(ctx.options.answered_hosts, host) != ctx.options.answered_hosts.end();
}

Handled before_routing(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  drop_after_apply = false;
  already_logged = false;
  if (!own_host(ctx, req)) {
    res.status = 421;
    res.set_header("Connection", "close");
    res.set_content(nlohmann::json{{"error", "Misdirected Request: unknown host"}}.dump(), "application/json");
    return Handled::Handled;
  }
  if (is_control(req)) return Handled::Unhandled;
  if (ctx.control.down()) {
    drop(ctx, req, res);
    return Handled::Handled;
  }
  // Preflights always pass, so an injected fault reaches the real request.
  if (cors::is_preflight(req)) {
    cors::answer_preflight(req, res, ctx.options.allowed_origins);
    return Handled::Handled;
  }
  if (int ms = ctx.control.delay_for(req.method, req.path); ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  auto fault = ctx.control.take_fault(req.method, req.path);
  if (!fault) return Handled::Unhandled;
  if (fault->after_apply) {
    drop_after_apply = true;
    return Handled::Unhandled;
  }
  answer_fault(*fault, res);
  return Handled::Handled;
}

void after_routing(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  // No request line parsed: the unread rest of a faulted request's body, read
  // from its connection before the client closed it. Not a request to log.
  if (req.path.empty()) return;
  if (is_control(req)) return;
  // As any origin server with a clock: clients can tell how far their own clock is off.
  res.set_header("Date", http_date(now_ms()));
  if (req.path.starts_with("/auth/v1")) res.set_header("X-Supabase-Api-Version", "2024-01-01");
  cors::add_headers(req, res, ctx.options.allowed_origins);
  if (already_logged) return;
  if (drop_after_apply) {
    drop(ctx, req, res);
    return;
  }
  ctx.control.log_request(request_log_entry(req, res.status));
}
}  // namespace

std::expected<void, std::string> bind_server(httplib::Server& server, Context& ctx) {
  if (ctx.options.port == 0) {
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return std::unexpected("could not bind 127.0.0.1 to a free port");
    ctx.port = port;
  } else {
    if (!server.bind_to_port("127.0.0.1", ctx.options.port))
      return std::unexpected("could not bind 127.0.0.1:" + std::to_string(ctx.options.port));
    ctx.port = ctx.options.port;
  }
  return {};
}

void configure_server(httplib::Server& server, Context& ctx) {
  // The agent's webview keeps several connections alive; a larger pool keeps
  // a delayed request from starving the others.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_pre_routing_handler(
      [&ctx](const httplib::Request& req, httplib::Response& res) {
        return before_routing(ctx, req, res);
      });
  server.set_post_routing_handler(
      [&ctx](const httplib::Request& req, httplib::Response& res) { after_routing(ctx, req, res); });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                  std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    res.status = 500;
    res.set_content(nlohmann::json{{"error", "Internal server error: " + what}}.dump(),
                    "application/json");
  });
  register_auth_routes(server, ctx);
  register_api_routes(server, ctx);
  register_control_routes(server, ctx);
}

}  // namespace kelvo::devserver
