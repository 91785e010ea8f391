// The workflow layer's control-database tables: one batch that creates them when
// missing. The workflow code runs it before it touches them (so a database that
// predates the tables still works), and the control migrations run it once with
// the indexes the run, chat and operation lookups need.
#pragma once

namespace tovra::db::workflow_tables {

// Nine statements, each "IF NOT EXISTS", separated by a line break and one space;
// safe to run again at any time.
#define TOVRA_WORKFLOW_BATCH \
    "CREATE TABLE IF NOT EXISTS workflow_runs(id TEXT PRIMARY KEY, data TEXT NOT NULL);\n " \
    "CREATE TABLE IF NOT EXISTS workflow_operations(id TEXT PRIMARY KEY, run_id TEXT NOT NULL, request_key TEXT " \
    "NOT NULL, request TEXT NOT NULL, data TEXT NOT NULL, UNIQUE(run_id,request_key));\n " \
    "CREATE TABLE IF NOT EXISTS workflow_start_requests(request_key TEXT PRIMARY KEY,request TEXT NOT NULL,run_id " \
    "TEXT NOT NULL);\n " \
    "CREATE TABLE IF NOT EXISTS workflow_approvals(run_id TEXT,project_id TEXT,clip_id TEXT,revision " \
    "INTEGER,actor TEXT,created_at_ms INTEGER);\n " \
    "CREATE TABLE IF NOT EXISTS workflow_approved_scenes(run_id TEXT NOT NULL,project_id TEXT NOT NULL,clip_id TEXT " \
    "NOT NULL,scene_id TEXT NOT NULL,PRIMARY KEY(run_id,scene_id));\n " \
    "CREATE TABLE IF NOT EXISTS workflow_storyboard_players(run_id TEXT NOT NULL,project_id TEXT NOT NULL,clip_id " \
    "TEXT NOT NULL,fingerprint TEXT NOT NULL,built_at_ms INTEGER NOT NULL,PRIMARY KEY(run_id,clip_id));\n " \
    "CREATE TABLE IF NOT EXISTS workflow_storyboard_skips(run_id TEXT NOT NULL,project_id TEXT NOT NULL,clip_id " \
    "TEXT,reason TEXT NOT NULL,detail TEXT NOT NULL,created_at_ms INTEGER NOT NULL);\n " \
    "CREATE INDEX IF NOT EXISTS workflow_storyboard_skips_scope ON " \
    "workflow_storyboard_skips(run_id,project_id,clip_id);\n " \
    "CREATE TABLE IF NOT EXISTS workflow_activity(sequence INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT NOT NULL);"
inline constexpr const char* kBatch = TOVRA_WORKFLOW_BATCH;

// Lookups by a key inside the JSON record; queries spell the indexed expression
// exactly as written here, or SQLite does not use the index.
#define TOVRA_WORKFLOW_INDEXES                                                                            \
  "CREATE INDEX IF NOT EXISTS workflow_activity_run ON workflow_activity(json_extract(data,'$.runId'));\n" \
  "CREATE INDEX IF NOT EXISTS workflow_runs_chat ON workflow_runs(json_extract(data,'$.chatId'));\n"       \
  "CREATE INDEX IF NOT EXISTS workflow_operations_name ON "                                                \
  "workflow_operations(json_extract(data,'$.operation'));\n"

}  // namespace tovra::db::workflow_tables
