/*
 * Keeps an employee's work timer as rows of time_entries, where a row with no ended_ms is the
 * running one. Starting inserts such a row once no other is open, and stopping fills in its end.
 * Both then read the row back through the shared select and pass the result to record_applied
 * before answering. The caller's employee id limits which entries and tasks a request can reach.
 */
#include "api_handlers.h"

#include "clock.h"

#include <algorithm>

namespace kelvo::devserver::api {

using nlohmann::json;

namespace {
// timer_json reads these columns by position, 0 to 8, so a change of order here must be made there
// too. The trailing space lets callers append their WHERE clause.
constexpr const char* timer_select =
    "SELECT e.id, e.task_id, t.title, p.id, p.name, e.note, e.billable, e.started_ms, e.ended_ms "
    "FROM time_entries e JOIN tasks t ON t.id = e.task_id JOIN projects p ON p.id = t.project_id ";

// The statement must already stand on a row. A null end means still running, and the time then
// counts up to `now`: a start at 10,000 ms and a `now` of 12,999 ms give 2 seconds. A start later
// than the end gives 0.
json timer_json(Statement& s, std::int64_t now) {
  auto started = s.integer(7);
  auto end = s.is_null(8) ? now : s.integer(8);
  return {{"id", s.integer(0)},
          {"task_id", s.integer(1)},
          {"task_title", s.text(2)},
          {"project_id", s.integer(3)},
          {"project_name", s.text(4)},
          {"note", s.is_null(5) ? json(nullptr) : json(s.text(5))},
          {"billable", s.integer(6) != 0},
          {"started_at", iso8601(started)},
          {"ended_at", s.is_null(8) ? json(nullptr) : json(iso8601(s.integer(8)))},
          {"elapsed_seconds", std::max<std::int64_t>(0, (end - started) / 1000)}};
}

std::optional<json> running_timer(Db& db, std::int64_t employee_id) {
  // If several entries were open, the newest would win.
  auto s = db.query(std::string(timer_select) +
                        "WHERE e.employee_id = ?1 AND e.ended_ms IS NULL ORDER BY e.id DESC LIMIT 1",
                    employee_id);
  if (!s.step()) return std::nullopt;
  return timer_json(s, now_ms());
}
}  // namespace

Reply active_timer(Db& db, const Caller& c, const httplib::Request&) {
  auto t = running_timer(db, c.employee_id);
  return {200, {{"timer", t ? *t : json(nullptr)}}};
}

// Seconds of every entry that overlaps the current UTC day, clipped to it;
// the running entry counts up to now.
Reply today_summary(Db& db, const Caller& c, const httplib::Request&) {
  // One clock reading serves both the day's start and the end of a running entry, so the two can't
  // fall on different days.
  auto now = now_ms();
  auto day = utc_day_start_ms(now);
  auto s = db.query(
      "SELECT started_ms, ended_ms FROM time_entries WHERE employee_id = ?1 "
      "AND (ended_ms IS NULL OR ended_ms > ?2)",
      c.employee_id, day);
  std::int64_t ms = 0, count = 0;
  while (s.step()) {
    auto end = s.is_null(1) ? now : s.integer(1);
    // An entry from 23:50 yesterday to 00:20 today adds 20 minutes, since its start is moved up to
    // midnight.
    ms += std::max<std::int64_t>(0, end - std::max(day, s.integer(0)));
    ++count;
  }
  // Division comes after summing, so two entries of 1,500 ms make 3 seconds rather than 2.
  return {200, {{"date", iso8601(now).substr(0, 10)},
                {"total_seconds", ms / 1000},
                {"total_minutes", ms / 60'000},
                {"entries_count", count}}};
}

Reply start_timer(Db& db, const Caller& c, const httplib::Request& req) {
  auto body = json_body(req);
  auto task_id = body.contains("task_id") ? id_value(body["task_id"]) : std::nullopt;
  if (!task_id) return api_error(400, "task_id is required");
  if (workspace_policy(db, c.workspace_id).value("timeTrackingFromDesktop", true) == false)
    return api_error(403, "Desktop time tracking is disabled for your workspace");
  // A task assigned to somebody else gets the same 404 as one that doesn't exist.
  auto task = db.query("SELECT 1 FROM tasks WHERE id = ?1 AND assignee_id = ?2", *task_id,
                       c.employee_id);
  if (!task.step()) return api_error(404, "Task not found");
  if (running_timer(db, c.employee_id))
    return api_error(409, "A timer is already running — stop it first");

  std::optional<std::string> note;
  if (body.contains("note") && body["note"].is_string() && !body["note"].get<std::string>().empty())
    note = body["note"].get<std::string>();
  // Billable unless the body holds exactly false; null or 0 still counts as billable.
  bool billable = !body.contains("billable") || body["billable"] != false;
  db.run("INSERT INTO time_entries(employee_id, task_id, note, billable, device_id, started_ms) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
         c.employee_id, *task_id, note, billable, c.device_id, now_ms());
  auto timer = *running_timer(db, c.employee_id);
  record_applied(db, c, "timer_start", req, timer);
  return {201, {{"timer", timer}}};
}

// Stopping stays allowed when desktop time tracking is off, so that a
// running timer (or a stop queued offline) can always end.
Reply stop_timer(Db& db, const Caller& c, const httplib::Request& req) {
  auto body = json_body(req);
  auto running = running_timer(db, c.employee_id);
  if (body.contains("entry_id") && !body["entry_id"].is_null()) {
    auto id = id_value(body["entry_id"]);
    if (!id) return api_error(400, "entry_id must be a time entry id");
    auto s = db.query("SELECT 1 FROM time_entries WHERE id = ?1 AND employee_id = ?2", *id,
                      c.employee_id);
    if (!s.step()) return api_error(404, "Time entry not found");
    // With entry 7 ended and entry 9 running, a late stop for 7 gets a 409 and leaves 9 running.
    if (!running || (*running)["id"] != *id) return api_error(409, "No timer running");
  }
  if (!running) return api_error(409, "No timer running");

  db.run("UPDATE time_entries SET ended_ms = ?1 WHERE id = ?2", now_ms(),
         (*running)["id"].get<std::int64_t>());
  // Read by id, because running_timer no longer finds the entry once its end is set.
  auto s = db.query(std::string(timer_select) + "WHERE e.id = ?1",
                    (*running)["id"].get<std::int64_t>());
  s.step();
  auto timer = timer_json(s, now_ms());
  record_applied(db, c, "timer_stop", req, timer);
  return {200, {{"timer", timer}}};
}

}  // namespace kelvo::devserver::api
