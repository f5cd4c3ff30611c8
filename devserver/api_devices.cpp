/*
 * Registers a device with the consent its user gave, and reads that registration back. A record is
 * identified by workspace, user and device id together, with the device id taken from the request
 * header and not from the body. The reader also serves the profile reply, so both show a
 * registration in the same form.
 */
#include "api_handlers.h"

#include "clock.h"

#include <array>

namespace kelvo::devserver::api {

using nlohmann::json;

namespace {
// The accepted consent_mode values; the error text in register_device repeats them and must be
// kept in step.
constexpr std::array modes{"off", "idle_only", "active_idle_summary", "app_names"};

// Gives "" for a missing or non-string value, which the checks below treat as not sent.
std::string text(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

// Null stands both for a request without a device id and for a device that is not registered in
// this workspace.
json device_registration(Db& db, const Caller& c) {
  if (c.device_id.empty()) return nullptr;
  auto s = db.query(
      "SELECT device_label, platform, app_version, consent_mode, consent_at, registered_at "
      "FROM devices WHERE workspace_id = ?1 AND user_id = ?2 AND device_id = ?3",
      c.workspace_id, c.user_id, c.device_id);
  if (!s.step()) return nullptr;
  return {{"device_id", c.device_id}, {"device_label", s.text(0)}, {"platform", s.text(1)},
          {"app_version", s.text(2)}, {"consent_mode", s.text(3)}, {"consent_at", s.text(4)},
          {"registered_at", s.text(5)}};
}

// Registering again (a new consent) replaces the device's earlier record.
Reply register_device(Db& db, const Caller& c, const httplib::Request& req) {
  if (c.device_id.empty()) return api_error(400, "Missing x-device-id header");
  auto body = json_body(req);
  auto mode = text(body, "consent_mode");
  // A missing consent_mode arrives as "", which is not in the list, so it is refused here too.
  if (std::ranges::find(modes, mode) == modes.end())
    return api_error(400, "consent_mode must be one of off, idle_only, active_idle_summary, "
                          "app_names");
  auto label = text(body, "device_label");
  auto platform = text(body, "platform");
  if (label.empty() || platform.empty())
    return api_error(400, "device_label and platform are required");
  auto consent_at = text(body, "consent_at");
  if (consent_at.empty()) return api_error(400, "consent_at is required");
  // The new row takes over every column, registered_at included, so that time is the latest
  // registration's, not the first one's. An app_version left out is stored as "".
  db.run("INSERT OR REPLACE INTO devices(workspace_id, user_id, device_id, device_label, platform, "
         "app_version, consent_mode, consent_at, registered_at) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
         c.workspace_id, c.user_id, c.device_id, label, platform, text(body, "app_version"), mode,
         consent_at, iso8601(now_ms()));
  // Read back with the same three ids just written, so the log and the reply carry the stored
  // values.
  auto reg = device_registration(db, c);
  record_applied(db, c, "device_register", req, reg);
  return {201, {{"device_registration", reg}}};
}

}  // namespace kelvo::devserver::api
