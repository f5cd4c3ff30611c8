#include "store.h"

namespace kelvo::devserver {

// One-time secrets (refresh tokens, link tokens, auth codes) are kept only as
// SHA-256 digests; passwords as Argon2id hashes. The one exception: a rotated
// refresh token's successor, kept for the reuse grace and pruned after it.
// Whole sent links live in memory only (ControlState); earlier versions kept
// them in sent_links, which goes.
void create_schema(Db& db) {
  db.exec(R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS workspaces(
  id INTEGER PRIMARY KEY, slug TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  enabled_modules TEXT NOT NULL, policy TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS employees(
  id INTEGER PRIMARY KEY, workspace_id INTEGER NOT NULL REFERENCES workspaces(id),
  user_id TEXT NOT NULL REFERENCES users(id), full_name TEXT NOT NULL, email TEXT,
  UNIQUE(workspace_id, user_id));
CREATE TABLE IF NOT EXISTS projects(
  id INTEGER PRIMARY KEY, workspace_id INTEGER NOT NULL REFERENCES workspaces(id),
  name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tasks(
  id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL REFERENCES projects(id),
  title TEXT NOT NULL, status TEXT NOT NULL, priority TEXT NOT NULL,
  assignee_id INTEGER REFERENCES employees(id));
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS refresh_tokens(
  token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_rotations(
  parent_hash TEXT PRIMARY KEY, child_token TEXT NOT NULL, rotated_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS flow_states(
  id INTEGER PRIMARY KEY, user_id TEXT NOT NULL, link_hash TEXT UNIQUE, code_hash TEXT UNIQUE,
  code_challenge TEXT, challenge_method TEXT, redirect_to TEXT NOT NULL,
  created_at INTEGER NOT NULL);
DROP TABLE IF EXISTS sent_links;
CREATE TABLE IF NOT EXISTS devices(
  workspace_id INTEGER NOT NULL, user_id TEXT NOT NULL, device_id TEXT NOT NULL,
  device_label TEXT NOT NULL, platform TEXT NOT NULL, app_version TEXT NOT NULL,
  consent_mode TEXT NOT NULL, consent_at TEXT NOT NULL, registered_at TEXT NOT NULL,
  PRIMARY KEY(workspace_id, user_id, device_id));
CREATE TABLE IF NOT EXISTS punches(
  id INTEGER PRIMARY KEY, employee_id INTEGER NOT NULL, type TEXT NOT NULL, mode TEXT NOT NULL,
  device_id TEXT, client_version TEXT, at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS time_entries(
  id INTEGER PRIMARY KEY, employee_id INTEGER NOT NULL, task_id INTEGER NOT NULL,
  note TEXT, billable INTEGER NOT NULL, device_id TEXT,
  started_ms INTEGER NOT NULL, ended_ms INTEGER);
CREATE TABLE IF NOT EXISTS idempotency_keys(
  user_id TEXT NOT NULL, key TEXT NOT NULL, request TEXT NOT NULL, applied_at TEXT NOT NULL,
  PRIMARY KEY(user_id, key));
CREATE TABLE IF NOT EXISTS applied_actions(
  id INTEGER PRIMARY KEY, kind TEXT NOT NULL, idempotency_key TEXT, user_email TEXT NOT NULL,
  workspace TEXT NOT NULL, device_id TEXT, detail TEXT NOT NULL, at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS activity_batches(
  id INTEGER PRIMARY KEY, idempotency_key TEXT, user_email TEXT NOT NULL, workspace TEXT NOT NULL,
  device_id TEXT, received_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS activity_intervals(
  idempotency_key TEXT PRIMARY KEY, batch_id INTEGER NOT NULL, time_entry_id INTEGER NOT NULL,
  is_idle INTEGER NOT NULL, data TEXT NOT NULL);
)sql");
}

}  // namespace kelvo::devserver
