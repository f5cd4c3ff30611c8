/*
 * Stores a batch of activity intervals sent by a device and reports how many were new. Every
 * interval is checked for shape and for belonging to one of the caller's time entries before the
 * first row is written, so a bad one rejects the batch without storing part of it. The batch row
 * goes in first because its id is written into each interval row.
 */
#include "api_handlers.h"

#include "clock.h"

namespace kelvo::devserver::api {

using nlohmann::json;

namespace {
// Returns the reason an interval is refused, or nullopt if it is well formed. The order matters:
// contains() comes before operator[], which must not be used on a const object for a key it lacks.
std::optional<std::string> invalid(const json& iv) {
  if (!iv.is_object()) return "each interval must be an object";
  for (const char* key : {"idempotency_key", "started_at", "ended_at"})
    if (!iv.contains(key) || !iv[key].is_string()) return std::string(key) + " is required";
  if (!iv.contains("time_entry_id") || !id_value(iv["time_entry_id"]))
    return "time_entry_id is required";
  if (!iv.contains("idle_seconds") || !iv["idle_seconds"].is_number_integer() ||
      iv["idle_seconds"].get<std::int64_t>() < 0)
    return "idle_seconds must be a whole number, 0 or more";
  // Optional, but held to the same rule as idle_seconds when present: 0 passes, while -1 and 2.5
  // are refused.
  if (iv.contains("active_seconds") &&
      (!iv["active_seconds"].is_number_integer() || iv["active_seconds"].get<std::int64_t>() < 0))
    return "active_seconds must be a whole number, 0 or more";
  return std::nullopt;
}
}  // namespace

// Intervals carry their own keys: one already received is counted as a
// duplicate and not stored twice.
Reply activity_batch(Db& db, const Caller& c, const httplib::Request& req) {
  auto body = json_body(req);
  if (!body.contains("intervals") || !body["intervals"].is_array() || body["intervals"].empty())
    return api_error(400, "intervals must be a non-empty array");
  for (const auto& iv : body["intervals"]) {
    if (auto why = invalid(iv)) return api_error(400, "Invalid interval: " + *why);
    // invalid() has already proved that the id parses, so the optional can be dereferenced here
    // and in the insert below.
    auto entry = db.query("SELECT 1 FROM time_entries WHERE id = ?1 AND employee_id = ?2",
                          *id_value(iv["time_entry_id"]), c.employee_id);
    if (!entry.step()) return api_error(404, "Time entry not found");
  }
  auto key = req.get_header_value("Idempotency-Key");
  db.run("INSERT INTO activity_batches(idempotency_key, user_email, workspace, device_id, "
         "received_at) VALUES(?1, ?2, ?3, ?4, ?5)",
         key, c.email, c.workspace_slug, c.device_id, iso8601(now_ms()));
  auto batch_id = db.last_insert_id();
  int accepted = 0, duplicates = 0;
  for (const auto& iv : body["intervals"]) {
    auto iv_key = iv["idempotency_key"].get<std::string>();
    // The idle flag comes from the key's prefix, not from idle_seconds: "idle-interval-7" is
    // stored as idle, "work-7" is not.
    db.run("INSERT OR IGNORE INTO activity_intervals(idempotency_key, batch_id, time_entry_id, "
           "is_idle, data) VALUES(?1, ?2, ?3, ?4, ?5)",
           iv_key, batch_id, *id_value(iv["time_entry_id"]), iv_key.starts_with("idle-interval"),
           iv.dump());
    (db.changes() == 1 ? accepted : duplicates)++;
  }
  return {200, {{"accepted", accepted}, {"duplicates", duplicates}}};
}

}  // namespace kelvo::devserver::api
