/*
 * Answers the control requests that inspect or alter what the server holds. update_policy merges a
 * patch into a stored workspace policy and saves the result once it passes invalid_policy. The
 * other three only read: magic_links from the in-memory ControlState, applied and activity from
 * the database, whose rows become JSON inside the store callback.
 */
#include "control_views.h"

#include <array>

namespace kelvo::devserver::control_views {

using nlohmann::json;

namespace {
constexpr std::array modes{"off", "idle_only", "active_idle_summary", "app_names"};

// Checks the members the agent reads, so a test cannot store a policy the
// real ERP would never send.
std::optional<std::string> invalid_policy(const json& p) {
  auto mode = p["activityTracking"].value("mode", "");
  if (std::ranges::find(modes, mode) == modes.end()) return "unknown activity mode: " + mode;
  for (auto* key : {"attendanceFromDesktop", "timeTrackingFromDesktop"})
    if (!p[key].is_boolean()) return std::string(key) + " must be a boolean";
  if (!p["idleDetection"]["enabled"].is_boolean()) return "idleDetection.enabled must be a boolean";
  if (!p["activityTracking"]["enableAppNameTracking"].is_boolean())
    return "activityTracking.enableAppNameTracking must be a boolean";
  // is_number_integer goes by how the JSON was written: 15 passes, while 15.5 and also 15.0 are
  // refused because they parse as floating point.
  for (auto* path : {"/activityTracking/uploadIntervalSeconds", "/idleDetection/pauseTimerAfterMinutes"})
    if (!p[json::json_pointer(path)].is_number_integer()) return std::string(path) + " must be a whole number";
  return std::nullopt;
}
}  // namespace

Reply update_policy(Context& ctx, const json& body) {
  auto slug = body.value("workspace", "");
  json patch = body;
  // The slug only picks the row; left in the patch it would be merged into the policy as a member.
  patch.erase("workspace");
  return ctx.store.write([&](Db& db) -> Reply {
    auto s = db.query("SELECT policy FROM workspaces WHERE slug = ?1", slug);
    if (!s.step()) return api_error(404, "No workspace \"" + slug + "\"");
    auto policy = json::parse(s.text(0));
    // Follows JSON Merge Patch: objects merge member by member, null removes a member, other
    // values replace the old one. {"idleDetection": {"enabled": false}} leaves
    // pauseTimerAfterMinutes as it was.
    policy.merge_patch(patch);
    // Checks the merged policy, not the patch, since a patch may name a single member. On failure
    // the UPDATE is not reached and the stored policy stays as it was.
    if (auto why = invalid_policy(policy)) return api_error(400, *why);
    db.run("UPDATE workspaces SET policy = ?1 WHERE slug = ?2", policy.dump(), slug);
    return {200, {{"workspace", slug}, {"policy", policy}}};
  });
}

// detail is stored as JSON text and parsed here, so it appears nested instead of as a quoted
// string. A NULL idempotency key becomes JSON null, which keeps it apart from an empty one.
Reply applied(Context& ctx, const json&) {
  return ctx.store.read([](Db& db) {
    auto s = db.query("SELECT id, kind, idempotency_key, user_email, workspace, device_id, detail, "
                      "at FROM applied_actions ORDER BY id");
    json list = json::array();
    while (s.step())
      list.push_back({{"seq", s.integer(0)}, {"kind", s.text(1)},
                      {"idempotency_key", s.is_null(2) ? json(nullptr) : json(s.text(2))},
                      {"user", s.text(3)}, {"workspace", s.text(4)}, {"device_id", s.text(5)},
                      {"detail", json::parse(s.text(6))}, {"at", s.text(7)}});
    return Reply{200, {{"applied", list}}};
  });
}

Reply magic_links(Context& ctx, const json&) { return Reply{200, {{"links", ctx.control.links()}}}; }

Reply activity(Context& ctx, const json&) {
  return ctx.store.read([](Db& db) {
    json batches = json::array(), idle = json::array();
    auto b = db.query("SELECT id, idempotency_key, user_email, workspace, device_id, received_at "
                      "FROM activity_batches ORDER BY id");
    while (b.step()) {
      json intervals = json::array();
      auto i = db.query("SELECT data, is_idle FROM activity_intervals WHERE batch_id = ?1 "
                        "ORDER BY rowid", b.integer(0));
      while (i.step()) {
        intervals.push_back(json::parse(i.text(0)));
        // An idle interval is listed twice: a batch of three with one marked idle gives three
        // entries in its own intervals and one in idle_intervals, which runs across all batches.
        if (i.integer(1)) idle.push_back(intervals.back());
      }
      batches.push_back({{"idempotency_key", b.text(1)}, {"user", b.text(2)},
                         {"workspace", b.text(3)}, {"device_id", b.text(4)},
                         {"received_at", b.text(5)}, {"intervals", intervals}});
    }
    return Reply{200, {{"batches", batches}, {"idle_intervals", idle}}};
  });
}

}  // namespace kelvo::devserver::control_views
