/*
 * Records punches and reports the day's attendance. Whether an employee is punched in is not
 * stored; it is worked out from the latest punch row, and both handlers use that same rule. A
 * punch is accepted only if it changes that state, so an employee's accepted punches alternate
 * between "in" and "out".
 */
#include "api_handlers.h"

#include "clock.h"

namespace kelvo::devserver::api {

using nlohmann::json;

namespace {
// Reads columns by position, so the order must match the SELECT in attendance_today.
json punch_json(Statement& s) {
  return {{"id", s.integer(0)}, {"type", s.text(1)}, {"mode", s.text(2)},
          {"device_id", s.is_null(3) ? json(nullptr) : json(s.text(3))},
          {"at", iso8601(s.integer(4))}};
}

// Punched in when the employee's latest punch, of any day, is an "in".
bool punched_in(Db& db, std::int64_t employee_id) {
  // Latest means the highest id, not the latest at_ms. An employee with no punches counts as out.
  auto s = db.query("SELECT type FROM punches WHERE employee_id = ?1 ORDER BY id DESC LIMIT 1",
                    employee_id);
  return s.step() && s.text(0) == "in";
}

// A missing key, a value that is not a string and an empty string all come back as "", so callers
// test for empty alone.
std::string text(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

Reply attendance_today(Db& db, const Caller& c, const httplib::Request&) {
  auto s = db.query(
      "SELECT id, type, mode, device_id, at_ms FROM punches WHERE employee_id = ?1 AND at_ms >= ?2 "
      "ORDER BY id",
      c.employee_id, utc_day_start_ms(now_ms()));
  json punches = json::array();
  while (s.step()) punches.push_back(punch_json(s));
  // The list starts at the UTC day's start but this state does not: after an "in" yesterday and
  // nothing since, the reply has is_punched_in true and an empty punches list.
  bool in = punched_in(db, c.employee_id);
  json mode = nullptr;
  if (in) {
    auto last = db.query("SELECT mode FROM punches WHERE employee_id = ?1 ORDER BY id DESC LIMIT 1",
                         c.employee_id);
    if (last.step()) mode = last.text(0);
  }
  return {200, {{"date", iso8601(now_ms()).substr(0, 10)},
                {"is_punched_in", in},
                {"mode", mode},
                {"punches", punches}}};
}

Reply punch(Db& db, const Caller& c, const httplib::Request& req) {
  auto body = json_body(req);
  auto type = text(body, "type");
  auto mode = text(body, "mode");
  if (type != "in" && type != "out") return api_error(400, "type must be \"in\" or \"out\"");
  // The mode falls back to "office", whereas a missing type was refused above.
  if (mode.empty()) mode = "office";
  if (mode != "office" && mode != "wfh") return api_error(400, "mode must be \"office\" or \"wfh\"");
  // A policy without this setting allows desktop punches; only a stored false blocks them.
  if (workspace_policy(db, c.workspace_id).value("attendanceFromDesktop", true) == false)
    return api_error(403, "Desktop attendance is disabled for your workspace");
  bool in = punched_in(db, c.employee_id);
  if (type == "in" && in) return api_error(409, "Already punched in");
  if (type == "out" && !in) return api_error(409, "Not punched in");

  // The body's device id wins over the one from the request header.
  auto device = text(body, "device_id");
  if (device.empty()) device = c.device_id;
  auto at = now_ms();
  db.run("INSERT INTO punches(employee_id, type, mode, device_id, client_version, at_ms) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
         c.employee_id, type, mode, device, text(body, "client_version"), at);
  // The id must be read before record_applied, which inserts a row of its own.
  json p = {{"id", db.last_insert_id()}, {"type", type}, {"mode", mode},
            {"device_id", device}, {"at", iso8601(at)}};
  record_applied(db, c, "attendance_punch", req, p);
  return {201, {{"punch", p}, {"is_punched_in", type == "in"}}};
}

}  // namespace kelvo::devserver::api
