/*
 * Answers the agent's read-only questions about who the user is and what they can work on. Each
 * handler runs one main query bounded by an id from the identified caller and turns its rows into
 * JSON. Projects are selected by workspace, tasks by assignee, and workspaces by user, since that
 * route runs without a workspace or employee.
 */
#include "api_handlers.h"

#include <algorithm>

namespace kelvo::devserver::api {

using nlohmann::json;

// Joins the employee to its workspace so that one row supplies the whole reply except the user and
// the device registration.
Reply get_me(Db& db, const Caller& c, const httplib::Request&) {
  auto s = db.query(
      "SELECT e.id, e.full_name, e.email, w.id, w.slug, w.name, w.enabled_modules, w.policy "
      "FROM employees e JOIN workspaces w ON w.id = e.workspace_id WHERE e.id = ?1",
      c.employee_id);
  if (!s.step()) return api_error(404, "Employee not found");
  json employee = {{"id", s.integer(0)}, {"full_name", s.text(1)}};
  // An employee without an email gets no "email" key at all, rather than a null one.
  if (!s.is_null(2)) employee["email"] = s.text(2);
  // The modules and the policy are stored as JSON text and parsed here, so they appear as nested
  // values and not as quoted strings.
  return {200,
          {{"user", {{"id", c.user_id}, {"email", c.email}}},
           {"employee", employee},
           {"workspace", {{"id", s.integer(3)}, {"slug", s.text(4)}, {"name", s.text(5)}}},
           {"enabled_modules", json::parse(s.text(6))},
           {"desktop_agent", json::parse(s.text(7))},
           {"device_registration", device_registration(db, c)}}};
}

// Every workspace the user is an employee of, whatever slug the request
// carried: this is how the agent finds its workspace.
Reply list_workspaces(Db& db, const Caller& c, const httplib::Request&) {
  auto s = db.query(
      "SELECT w.id, w.slug, w.name FROM workspaces w JOIN employees e ON e.workspace_id = w.id "
      "WHERE e.user_id = ?1 ORDER BY w.id",
      c.user_id);
  // Starting from an array makes an empty result [] instead of null; the other lists do the same.
  json list = json::array();
  while (s.step()) list.push_back({{"id", s.integer(0)}, {"slug", s.text(1)}, {"name", s.text(2)}});
  return {200, {{"workspaces", list}}};
}

// Lists every project in the workspace, with no filter on the employee.
Reply list_my_projects(Db& db, const Caller& c, const httplib::Request&) {
  auto s = db.query("SELECT id, name FROM projects WHERE workspace_id = ?1 ORDER BY name",
                    c.workspace_id);
  json list = json::array();
  while (s.step()) list.push_back({{"id", s.integer(0)}, {"name", s.text(1)}});
  return {200, {{"data", list}}};
}

Reply list_my_tasks(Db& db, const Caller& c, const httplib::Request& req) {
  std::int64_t limit = 100;
  if (req.has_param("limit")) {
    // The parameter is text, so id_value takes its string path: "0", "-5" and "abc" give 400,
    // "9000" is cut to 500, and no parameter leaves 100.
    auto v = id_value(req.get_param_value("limit"));
    if (!v || *v < 1) return api_error(400, "limit must be a positive integer");
    limit = std::min<std::int64_t>(*v, 500);
  }
  // Rows are ordered by project name and then task id before the limit applies, so a short limit
  // keeps the first projects by name.
  auto s = db.query(
      "SELECT t.id, t.title, p.id, p.name, t.status, t.priority FROM tasks t "
      "JOIN projects p ON p.id = t.project_id "
      "WHERE t.assignee_id = ?1 ORDER BY p.name, t.id LIMIT ?2",
      c.employee_id, limit);
  json list = json::array();
  while (s.step())
    list.push_back({{"id", s.integer(0)}, {"title", s.text(1)}, {"project_id", s.integer(2)},
                    {"project_name", s.text(3)}, {"status", s.text(4)},
                    {"priority", s.text(5)}});
  return {200, {{"data", list}}};
}

}  // namespace kelvo::devserver::api
