#include "store.h"

#include "clock.h"

#include <nlohmann/json.hpp>

namespace kelvo::devserver {

namespace {

using nlohmann::json;

// Argon2id hashes of the documented demo passwords "kelvo-demo" and
// "kelvo-test", made once so that a new database is seeded without spending
// a second on hashing.
constexpr const char* demo_password_hash =
    "$argon2id$v=19$m=65536,t=2,p=1$a+EdrqzA2aAeaiCdT2cPvQ$+ARAyKVLzHLYs/u8RG8MXH0365DlshUayizHEC7wBzE";
constexpr const char* test_password_hash =
    "$argon2id$v=19$m=65536,t=2,p=1$2dWAZZobwxt95zYfVotgNw$oBfdm5pozS/ZBDVQhw+POrx2Rv5/Tfg6tdwpns9NDDw";

json policy(const char* mode, bool app_names, int upload_s, int idle_min) {
  return {{"activityTracking",
           {{"mode", mode}, {"enableAppNameTracking", app_names},
            {"uploadIntervalSeconds", upload_s}}},
          {"idleDetection", {{"enabled", true}, {"pauseTimerAfterMinutes", idle_min}}},
          {"attendanceFromDesktop", true},
          {"timeTrackingFromDesktop", true}};
}

void add_user(Db& db, const char* id, const char* email, const char* hash) {
  db.run("INSERT INTO users(id, email, password_hash, created_at) VALUES(?1, ?2, ?3, ?4)", id,
         email, hash, iso8601(now_ms()));
}

std::int64_t add_employee(Db& db, int ws, const char* user, const char* name, const char* email) {
  db.run("INSERT INTO employees(workspace_id, user_id, full_name, email) VALUES(?1, ?2, ?3, ?4)",
         ws, user, name, email);
  return db.last_insert_id();
}

std::int64_t add_project(Db& db, int ws, const char* name) {
  db.run("INSERT INTO projects(workspace_id, name) VALUES(?1, ?2)", ws, name);
  return db.last_insert_id();
}

void add_task(Db& db, std::int64_t project, const char* title, const char* status,
              const char* priority, std::int64_t assignee) {
  db.run("INSERT INTO tasks(project_id, title, status, priority, assignee_id) "
         "VALUES(?1, ?2, ?3, ?4, ?5)",
         project, title, status, priority, assignee);
}

}  // namespace

void seed_demo_data(Db& db) {
  db.run("INSERT INTO workspaces(id, slug, name, enabled_modules, policy) VALUES(1, ?1, ?2, ?3, ?4)",
         "kelvo-ai", "Kelvo AI", json{"attendance", "time_tracking", "client_billing"}.dump(),
         policy("app_names", true, 300, 10).dump());
  db.run("INSERT INTO workspaces(id, slug, name, enabled_modules, policy) VALUES(2, ?1, ?2, ?3, ?4)",
         "northwind-studio", "Northwind Studio", json{"attendance", "time_tracking"}.dump(),
         policy("idle_only", false, 600, 15).dump());

  const char* demo = "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b";
  const char* tester = "0a9b8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d";
  const char* lonely = "5e4d3c2b-1a09-4f8e-b7d6-c5b4a3928170";
  add_user(db, demo, "demo@norrel.test", demo_password_hash);
  add_user(db, tester, "tester@norrel.test", test_password_hash);
  add_user(db, lonely, "nobody@norrel.test", test_password_hash);

  auto demo_kelvo = add_employee(db, 1, demo, "Demo User", "demo@norrel.test");
  auto demo_north = add_employee(db, 2, demo, "Demo User", "demo@norrel.test");
  auto tester_kelvo = add_employee(db, 1, tester, "Test User", "tester@norrel.test");

  auto agent = add_project(db, 1, "Desktop Agent");
  add_task(db, agent, "Build tray menu", "in_progress", "high", demo_kelvo);
  add_task(db, agent, "Write offline queue tests", "todo", "medium", demo_kelvo);
  add_task(db, agent, "Review privacy copy", "todo", "low", tester_kelvo);
  auto site = add_project(db, 1, "Norrel Website");
  add_task(db, site, "Update pricing page", "todo", "medium", demo_kelvo);
  add_task(db, site, "Fix footer links", "todo", "low", tester_kelvo);
  add_project(db, 1, "Internal Admin");  // deliberately without tasks

  auto brand = add_project(db, 2, "Brand Refresh");
  add_task(db, brand, "Moodboard", "in_progress", "medium", demo_north);
  add_task(db, brand, "Logo exploration", "todo", "high", demo_north);
  add_project(db, 2, "Retainer");  // deliberately without tasks
}

}  // namespace kelvo::devserver
