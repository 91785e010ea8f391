// STAND-IN: the control- and project-database tables that project control and
// recovery read, created with the schema's own definitions (final form, after all
// migrations). Replace with the real `db::open_control` / `db::open_project` when
// they land; the tests then keep working unchanged on the real schema.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "temp_dir.hpp"

namespace tovra::test {

inline constexpr const char* kControlSchema = R"SQL(
CREATE TABLE app_settings (
  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
  render_concurrency INTEGER NOT NULL DEFAULT 1 CHECK (render_concurrency BETWEEN 1 AND 4),
  google_key_present INTEGER NOT NULL DEFAULT 0 CHECK (google_key_present IN (0, 1)),
  google_key_ref TEXT, mcp_token TEXT, mcp_port INTEGER NOT NULL DEFAULT 7432,
  updated_at_ms INTEGER NOT NULL
) STRICT;
INSERT INTO app_settings (singleton_id, updated_at_ms) VALUES (1, 0);
CREATE TABLE project_registry (
  project_id TEXT PRIMARY KEY, project_db_path TEXT NOT NULL, footage_folder TEXT NOT NULL,
  display_name_cache TEXT NOT NULL DEFAULT '', last_opened_at_ms INTEGER, last_seen_at_ms INTEGER,
  unavailable_reason TEXT, created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL,
  status_cache TEXT NOT NULL DEFAULT 'setup', meta_cache TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE TABLE render_queue (
  queue_seq INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT NULL UNIQUE, project_id TEXT NOT NULL,
  clip_id TEXT NOT NULL, project_db_path TEXT NOT NULL,
  job_kind TEXT NOT NULL DEFAULT 'render' CHECK (job_kind IN ('render', 'export')),
  state TEXT NOT NULL DEFAULT 'queued'
    CHECK (state IN ('queued', 'running', 'paused', 'interrupted', 'completed', 'failed', 'canceled')),
  pause_reason TEXT, priority INTEGER NOT NULL DEFAULT 0,
  progress_bp INTEGER NOT NULL DEFAULT 0 CHECK (progress_bp BETWEEN 0 AND 10000), stage TEXT,
  input_revision INTEGER NOT NULL DEFAULT 0, executor_kind TEXT NOT NULL DEFAULT 'stub',
  attempt_count INTEGER NOT NULL DEFAULT 0, max_attempts INTEGER NOT NULL DEFAULT 3, lease_owner TEXT,
  lease_expires_at_ms INTEGER, cancel_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancel_requested IN (0, 1)),
  output_relpath TEXT, error_code TEXT, error_message TEXT, created_at_ms INTEGER NOT NULL, started_at_ms INTEGER,
  updated_at_ms INTEGER NOT NULL, finished_at_ms INTEGER, notified_at_ms INTEGER,
  variant TEXT NOT NULL DEFAULT '', payload_json TEXT,
  recovery_deferred INTEGER NOT NULL DEFAULT 0 CHECK (recovery_deferred IN (0, 1)),
  recovery_dismissed INTEGER NOT NULL DEFAULT 0 CHECK (recovery_dismissed IN (0, 1))
) STRICT;
CREATE UNIQUE INDEX one_live_job_per_clip_kind ON render_queue (project_id, clip_id, job_kind, variant)
  WHERE state IN ('queued', 'running', 'paused', 'interrupted');
CREATE TABLE ai_jobs (
  job_seq INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT NULL UNIQUE, project_id TEXT NOT NULL DEFAULT '',
  clip_id TEXT,
  kind TEXT NOT NULL CHECK (kind IN ('handshake', 'scan_folder', 'gen_concepts', 'plan_concepts', 'gen_storyboard',
    'revise_scene', 'gen_subtitles', 'revise_subtitles', 'pull_brandkit', 'recommend_audio', 'review_subtitles',
    'review_cuts')),
  state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'running', 'done', 'failed', 'canceled', 'timeout')),
  adapter TEXT NOT NULL DEFAULT 'claude', prompt TEXT NOT NULL,
  params_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(params_json)),
  attempt_count INTEGER NOT NULL DEFAULT 0, max_attempts INTEGER NOT NULL DEFAULT 1,
  timeout_ms INTEGER NOT NULL DEFAULT 600000,
  cancel_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancel_requested IN (0, 1)), lease_owner TEXT,
  result_text TEXT, model TEXT, log_path TEXT, error_code TEXT, error_message TEXT, created_at_ms INTEGER NOT NULL,
  started_at_ms INTEGER, updated_at_ms INTEGER NOT NULL, finished_at_ms INTEGER, delivered_at_ms INTEGER,
  delivery_count INTEGER NOT NULL DEFAULT 0, delivery_summary TEXT,
  recovery_deferred INTEGER NOT NULL DEFAULT 0 CHECK (recovery_deferred IN (0, 1)),
  recovery_dismissed INTEGER NOT NULL DEFAULT 0 CHECK (recovery_dismissed IN (0, 1))
) STRICT;
CREATE TABLE recovery_operations (
  operation_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, clip_id TEXT, kind TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('running', 'completed', 'failed', 'interrupted', 'canceled')),
  last_stage TEXT, error_code TEXT, error_message TEXT,
  recovery_deferred INTEGER NOT NULL DEFAULT 0 CHECK (recovery_deferred IN (0, 1)),
  created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL, finished_at_ms INTEGER,
  recovery_dismissed INTEGER NOT NULL DEFAULT 0 CHECK (recovery_dismissed IN (0, 1))
) STRICT;
CREATE UNIQUE INDEX one_live_recovery_operation ON recovery_operations (project_id, coalesce(clip_id, ''), kind)
  WHERE state = 'running';
CREATE TABLE project_control (
  project_id TEXT PRIMARY KEY,
  state TEXT NOT NULL DEFAULT 'available' CHECK (state IN ('available', 'ai_owned', 'taking_over', 'user_owned')),
  owner_id TEXT, owner_kind TEXT, generation INTEGER NOT NULL DEFAULT 0, error TEXT,
  updated_at_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE project_control_grants (
  project_id TEXT NOT NULL, owner_id TEXT NOT NULL, generation INTEGER NOT NULL,
  PRIMARY KEY (project_id, owner_id)
);
CREATE TABLE agent_chats (
  id TEXT PRIMARY KEY, scope TEXT NOT NULL CHECK (scope IN ('global', 'project')), project_id TEXT,
  title TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'idle'
    CHECK (status IN ('idle', 'running', 'waiting_user', 'waiting_tool', 'stopped', 'interrupted')),
  lang TEXT NOT NULL DEFAULT 'th', last_tier TEXT, granted_roots TEXT NOT NULL DEFAULT '[]'
    CHECK (json_valid(granted_roots)),
  active_task_id TEXT, last_seq INTEGER NOT NULL DEFAULT 0, created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL, archived_at_ms INTEGER, last_model TEXT, last_effort TEXT
);
)SQL";

// Made on first use by the workflow layer, not by the migrations.
inline constexpr const char* kWorkflowSchema = R"SQL(
CREATE TABLE workflow_runs (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE workflow_operations (run_id TEXT NOT NULL, data TEXT NOT NULL);
)SQL";

inline constexpr const char* kProjectSchema = R"SQL(
PRAGMA foreign_keys = ON;
CREATE TABLE projects (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, revision INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL DEFAULT 0, updated_at_ms INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE clips (
  id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, concept_id TEXT,
  ordinal INTEGER NOT NULL, name TEXT NOT NULL, hook TEXT NOT NULL DEFAULT '',
  current_step TEXT NOT NULL DEFAULT 'storyboard'
    CHECK (current_step IN ('storyboard', 'audio', 'render', 'subtitle', 'export', 'done')),
  status TEXT NOT NULL DEFAULT 'draft'
    CHECK (status IN ('draft', 'ready', 'queued', 'rendering', 'blocked', 'failed', 'done')),
  revision INTEGER NOT NULL DEFAULT 0, created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL,
  UNIQUE (project_id, ordinal)
) STRICT;
CREATE TABLE clip_render_state (
  clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE, job_kind TEXT NOT NULL DEFAULT 'render',
  current_job_id TEXT,
  status TEXT NOT NULL DEFAULT 'not_queued'
    CHECK (status IN ('not_queued', 'queued', 'running', 'interrupted', 'completed', 'failed', 'canceled')),
  progress_bp INTEGER NOT NULL DEFAULT 0 CHECK (progress_bp BETWEEN 0 AND 10000), input_revision INTEGER,
  output_relpath TEXT, error_code TEXT, error_message TEXT, updated_at_ms INTEGER NOT NULL,
  master_silent INTEGER CHECK (master_silent IS NULL OR master_silent IN (0, 1)),
  PRIMARY KEY (clip_id, job_kind)
) STRICT;
CREATE TABLE storyboard_scenes (
  id TEXT PRIMARY KEY, clip_id TEXT NOT NULL REFERENCES clips(id) ON DELETE CASCADE, ordinal INTEGER NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  approval_state TEXT NOT NULL DEFAULT 'draft' CHECK (approval_state IN ('draft', 'approved', 'rejected')),
  revision INTEGER NOT NULL DEFAULT 0, created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL,
  UNIQUE (clip_id, ordinal)
) STRICT;
)SQL";

// A control database in a temporary folder with the tables above.
struct ControlFixture {
  TempDir dir;
  db::Connection conn;

  explicit ControlFixture(bool with_workflow = true) {
    conn = db::Connection::open(dir.path() / "control.sqlite3").value();
    conn.exec(kControlSchema).value();
    if (with_workflow) conn.exec(kWorkflowSchema).value();
  }

  void exec(const std::string& sql) { ASSERT_TRUE(conn.exec(sql).has_value()) << sql; }

  int64_t count(const std::string& sql) {
    return conn.query_row(sql, [](db::Statement& s) { return s.int64(0); }).value();
  }
  std::string text(const std::string& sql) {
    return conn.query_row(sql, [](db::Statement& s) { return s.text(0); }).value();
  }
};

// Makes a project database at `path` with one project row.
inline void make_project_db(const std::filesystem::path& path, const std::string& project_id = "p1") {
  std::filesystem::create_directories(path.parent_path());
  auto c = db::Connection::open(path).value();
  c.exec(kProjectSchema).value();
  c.execute("INSERT INTO projects (id, name) VALUES (?1, 'Project')", project_id).value();
}

}  // namespace tovra::test
