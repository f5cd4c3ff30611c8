// The ERP API under /api/v1: the endpoint catalogue the agent relies on.
#include "api_handlers.h"

namespace kelvo::devserver {

void register_api_routes(httplib::Server& server, Context& ctx) {
  using namespace api;
  const std::string base = "/api/v1";
  server.Get(base + "/me", route(ctx, Scope::workspace, get_me));
  server.Get(base + "/workspaces", route(ctx, Scope::user, list_workspaces));
  server.Get(base + "/projects/mine", route(ctx, Scope::workspace, list_my_projects));
  server.Get(base + "/tasks/mine", route(ctx, Scope::workspace, list_my_tasks));
  server.Get(base + "/attendance/today", route(ctx, Scope::workspace, attendance_today));
  server.Post(base + "/attendance", route(ctx, Scope::workspace, punch));
  server.Get(base + "/timers/active", route(ctx, Scope::workspace, active_timer));
  server.Get(base + "/timers/today-summary", route(ctx, Scope::workspace, today_summary));
  server.Post(base + "/timers/start", route(ctx, Scope::workspace, start_timer));
  server.Post(base + "/timers/stop", route(ctx, Scope::workspace, stop_timer));
  server.Post(base + "/devices/register", route(ctx, Scope::workspace, register_device));
  server.Post(base + "/activity-intervals/batch", route(ctx, Scope::workspace, activity_batch));

  // The agent's reachability probe: OPTIONS without credentials must get a
  // 2xx whenever the API is up.
  server.Options(base + "/me", [](const httplib::Request&, httplib::Response& res) {
    res.status = 204;
    res.set_header("Allow", "GET, OPTIONS");
  });
}

}  // namespace kelvo::devserver
