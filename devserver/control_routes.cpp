// Test controls under /control: faults, policy changes and what was received.
// No token; the server listens on loopback only, and requests that carry an
// Origin (sent by web pages) are refused so no page can drive it.
#include "context.h"
#include "control_views.h"

namespace kelvo::devserver {

namespace {
using nlohmann::json;

// Missing members take the defaults given here, so {"path": "/x"} queues one 500 answer for any
// method. A string "body" is kept as it stands, other JSON as its serialised text.
Reply fail(Context& ctx, const json& body) {
  Fault f;
  f.method = body.value("method", "");
  f.path = body.value("path", "");
  f.status = body.value("status", 500);
  f.times = body.value("times", 1);
  f.after_apply = body.value("after_apply", false);
  if (body.contains("body"))
    f.body = body["body"].is_string() ? body["body"].get<std::string>() : body["body"].dump();
  // With after_apply the status goes unchecked, because that answer is lost anyway. Otherwise 100
  // and 599 pass while 99 and 600 are refused.
  if (f.path.empty() || f.times < 1 || (!f.after_apply && (f.status < 100 || f.status > 599)))
    return api_error(400, "path, a status from 100 to 599 and times of 1 or more are required");
  ctx.control.add_fault(f);
  return {200, {{"ok", true}}};
}

Reply delay(Context& ctx, const json& body) {
  Delay d{body.value("method", ""), body.value("path", ""), body.value("ms", 0)};
  // An ms of 0 passes because set_delay takes it as removal of the delay for that method and path.
  if (d.path.empty() || d.ms < 0 || d.ms > 120'000)
    return api_error(400, "path and ms from 0 to 120000 are required");
  ctx.control.set_delay(d);
  return {200, {{"ok", true}}};
}

// Copies the present token_seq into expired_through within one store.write; the 200 status lets
// the transaction commit.
Reply expire_tokens(Context& ctx) {
  return ctx.store.write([](Db& db) {
    meta_set(db, "expired_through", meta_get(db, "token_seq"));
    return Reply{200, {{"ok", true}}};
  });
}

using Action = std::function<Reply(Context&, const json&)>;

// Wraps an action in the checks the control routes share. ctx is captured by reference and must
// outlive the server, while fn is moved in, so the handler owns its action.
httplib::Server::Handler control(Context& ctx, Action fn) {
  return [&ctx, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Origin"))
      return write_reply(res, api_error(403, "Control requests from web pages are refused"));
    // An empty body counts as {}, so /control/down or a GET needs none. Parsing is told not to
    // throw: bad JSON gives a discarded value, which is not an object and gets the 400.
    auto body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (!body.is_object()) return write_reply(res, api_error(400, "Body must be a JSON object"));
    // body.value() throws when a member has the wrong type, such as "times": "two"; the catch
    // turns that into a 400.
    try {
      write_reply(res, fn(ctx, body));
    } catch (const json::exception& e) {
      write_reply(res, api_error(400, std::string("Bad field: ") + e.what()));
    }
  };
}
}  // namespace

void register_control_routes(httplib::Server& server, Context& ctx) {
  auto reply = [](json body) { return Reply{200, std::move(body)}; };
  server.Post("/control/down", control(ctx, [=](Context& c, const json&) {
    c.control.set_down(true);
    return reply({{"down", true}});
  }));
  server.Post("/control/up", control(ctx, [=](Context& c, const json&) {
    c.control.set_down(false);
    return reply({{"down", false}});
  }));
  server.Post("/control/fail", control(ctx, fail));
  server.Post("/control/delay", control(ctx, delay));
  server.Put("/control/policy", control(ctx, control_views::update_policy));
  server.Post("/control/expire-tokens", control(ctx, [](Context& c, const json&) {
    return expire_tokens(c);
  }));
  // Touches in-memory state only: a policy changed through /control/policy lives in the store and
  // survives a reset.
  server.Post("/control/reset", control(ctx, [=](Context& c, const json&) {
    c.control.reset();
    return reply({{"ok", true}});
  }));
  server.Get("/control/requests", control(ctx, [=](Context& c, const json&) {
    return reply({{"requests", c.control.requests()}});
  }));
  server.Get("/control/applied", control(ctx, control_views::applied));
  server.Get("/control/magic-links", control(ctx, control_views::magic_links));
  server.Get("/control/activity", control(ctx, control_views::activity));
}

}  // namespace kelvo::devserver
