#include "db/control_migrations.hpp"

#include "db/workflow_tables.hpp"

namespace tovra::db::migrations {
namespace {

// SQLite cannot widen a CHECK in place, so each new AI job kind rebuilds the
// table. The column lists below are the table as it stood at each rebuild.
#define AI_JOBS_COLUMNS_HEAD                                                                 \
  "job_seq INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT NOT NULL UNIQUE, "                 \
  "project_id TEXT NOT NULL DEFAULT '', clip_id TEXT, kind TEXT NOT NULL CHECK (kind IN ("

#define AI_JOBS_COLUMNS_TAIL                                                                          \
  ")), state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'running', 'done', 'failed', " \
  "'canceled', 'timeout')), adapter TEXT NOT NULL DEFAULT 'claude', prompt TEXT NOT NULL, "           \
  "params_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(params_json)), "                          \
  "attempt_count INTEGER NOT NULL DEFAULT 0, max_attempts INTEGER NOT NULL DEFAULT 1, "                \
  "timeout_ms INTEGER NOT NULL DEFAULT 600000, "                                                       \
  "cancel_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancel_requested IN (0, 1)), "                   \
  "lease_owner TEXT, result_text TEXT, model TEXT, log_path TEXT, error_code TEXT, error_message TEXT, " \
  "created_at_ms INTEGER NOT NULL, started_at_ms INTEGER, updated_at_ms INTEGER NOT NULL, "             \
  "finished_at_ms INTEGER"

#define AI_JOBS_DELIVERY_COLUMNS \
  ", delivered_at_ms INTEGER, delivery_count INTEGER NOT NULL DEFAULT 0, delivery_summary TEXT"

#define AI_JOBS_RECOVERY_COLUMN \
  ", recovery_deferred INTEGER NOT NULL DEFAULT 0 CHECK (recovery_deferred IN (0, 1))"

#define AI_JOBS_NAMES                                                                                  \
  "job_seq, job_id, project_id, clip_id, kind, state, adapter, prompt, params_json, attempt_count, "   \
  "max_attempts, timeout_ms, cancel_requested, lease_owner, result_text, model, log_path, error_code, " \
  "error_message, created_at_ms, started_at_ms, updated_at_ms, finished_at_ms, delivered_at_ms, "      \
  "delivery_count, delivery_summary"

#define AI_JOBS_INDEXES                                                  \
  "CREATE INDEX ai_jobs_live_idx ON ai_jobs (state, job_seq);\n"         \
  "CREATE INDEX ai_jobs_proj_idx ON ai_jobs (project_id, job_seq);\n"

#define AI_JOBS_SWAP                                 \
  "DROP INDEX IF EXISTS ai_jobs_live_idx;\n"         \
  "DROP INDEX IF EXISTS ai_jobs_proj_idx;\n"         \
  "DROP TABLE ai_jobs;\n"                            \
  "ALTER TABLE ai_jobs_new RENAME TO ai_jobs;\n" AI_JOBS_INDEXES

#define KINDS_V4                                                                                  \
  "'handshake', 'scan_folder', 'gen_concepts', 'gen_storyboard', 'revise_scene', 'gen_subtitles', " \
  "'revise_subtitles', 'pull_brandkit'"
#define KINDS_V9                                                                                  \
  "'handshake', 'scan_folder', 'gen_concepts', 'plan_concepts', 'gen_storyboard', 'revise_scene', " \
  "'gen_subtitles', 'revise_subtitles', 'pull_brandkit'"
#define KINDS_V10 KINDS_V9 ", 'recommend_audio'"
#define KINDS_V11 KINDS_V10 ", 'review_subtitles'"
#define KINDS_V13 KINDS_V11 ", 'review_cuts'"

#define AI_JOBS_REBUILD(kinds, extra_columns, extra_names)                                             \
  "CREATE TABLE ai_jobs_new (" AI_JOBS_COLUMNS_HEAD kinds AI_JOBS_COLUMNS_TAIL AI_JOBS_DELIVERY_COLUMNS \
  extra_columns ") STRICT;\n"                                                                           \
  "INSERT INTO ai_jobs_new (" AI_JOBS_NAMES extra_names ") SELECT " AI_JOBS_NAMES extra_names            \
  " FROM ai_jobs;\n" AI_JOBS_SWAP

#define LIVE_RENDER_STATES "state IN ('queued', 'running', 'paused', 'interrupted')"

constexpr const char* kControlInit = R"sql(
CREATE TABLE app_settings (
  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
  render_concurrency INTEGER NOT NULL DEFAULT 1 CHECK (render_concurrency BETWEEN 1 AND 4),
  google_key_present INTEGER NOT NULL DEFAULT 0 CHECK (google_key_present IN (0, 1)),
  google_key_ref TEXT,
  mcp_token TEXT,
  mcp_port INTEGER NOT NULL DEFAULT 7432,
  updated_at_ms INTEGER NOT NULL
) STRICT;
INSERT INTO app_settings (singleton_id, updated_at_ms) VALUES (1, 0);
CREATE TABLE project_registry (
  project_id TEXT PRIMARY KEY,
  project_db_path TEXT NOT NULL,
  footage_folder TEXT NOT NULL,
  display_name_cache TEXT NOT NULL DEFAULT '',
  last_opened_at_ms INTEGER,
  last_seen_at_ms INTEGER,
  unavailable_reason TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
) STRICT;
CREATE TABLE render_queue (
  queue_seq INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id TEXT NOT NULL UNIQUE,
  project_id TEXT NOT NULL,
  clip_id TEXT NOT NULL,
  project_db_path TEXT NOT NULL,
  job_kind TEXT NOT NULL DEFAULT 'render' CHECK (job_kind IN ('render', 'export')),
  state TEXT NOT NULL DEFAULT 'queued'
    CHECK (state IN ('queued', 'running', 'paused', 'interrupted', 'completed', 'failed', 'canceled')),
  pause_reason TEXT,
  priority INTEGER NOT NULL DEFAULT 0,
  progress_bp INTEGER NOT NULL DEFAULT 0 CHECK (progress_bp BETWEEN 0 AND 10000),
  stage TEXT,
  input_revision INTEGER NOT NULL DEFAULT 0,
  executor_kind TEXT NOT NULL DEFAULT 'stub',
  attempt_count INTEGER NOT NULL DEFAULT 0,
  max_attempts INTEGER NOT NULL DEFAULT 3,
  lease_owner TEXT,
  lease_expires_at_ms INTEGER,
  cancel_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancel_requested IN (0, 1)),
  output_relpath TEXT,
  error_code TEXT,
  error_message TEXT,
  created_at_ms INTEGER NOT NULL,
  started_at_ms INTEGER,
  updated_at_ms INTEGER NOT NULL,
  finished_at_ms INTEGER,
  notified_at_ms INTEGER
) STRICT;
CREATE INDEX render_queue_pick ON render_queue (state, priority DESC, queue_seq);
CREATE UNIQUE INDEX one_live_job_per_clip_kind ON render_queue (project_id, clip_id, job_kind)
  WHERE )sql" LIVE_RENDER_STATES R"sql(;
)sql";

constexpr const char* kRegistryDisplay = R"sql(
ALTER TABLE project_registry ADD COLUMN status_cache TEXT NOT NULL DEFAULT 'setup';
ALTER TABLE project_registry ADD COLUMN meta_cache TEXT NOT NULL DEFAULT '';
)sql";

constexpr const char* kAiJobs =
    "CREATE TABLE ai_jobs (" AI_JOBS_COLUMNS_HEAD KINDS_V4 AI_JOBS_COLUMNS_TAIL ") STRICT;\n" AI_JOBS_INDEXES;

constexpr const char* kAiDelivery = R"sql(
ALTER TABLE ai_jobs ADD COLUMN delivered_at_ms INTEGER;
ALTER TABLE ai_jobs ADD COLUMN delivery_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_jobs ADD COLUMN delivery_summary TEXT;
)sql";

constexpr const char* kExportVariant = R"sql(
ALTER TABLE render_queue ADD COLUMN variant TEXT NOT NULL DEFAULT '';
ALTER TABLE render_queue ADD COLUMN payload_json TEXT;
DROP INDEX one_live_job_per_clip_kind;
CREATE UNIQUE INDEX one_live_job_per_clip_kind ON render_queue (project_id, clip_id, job_kind, variant)
  WHERE )sql" LIVE_RENDER_STATES R"sql(;
)sql";

constexpr const char* kModelChoice = R"sql(
ALTER TABLE app_settings ADD COLUMN model_claude TEXT;
ALTER TABLE app_settings ADD COLUMN model_codex TEXT;
)sql";

constexpr const char* kConnectedAgent = "ALTER TABLE app_settings ADD COLUMN connected_agent TEXT;";

constexpr const char* kPlanConcepts = AI_JOBS_REBUILD(KINDS_V9, "", "");
constexpr const char* kRecommendAudio = AI_JOBS_REBUILD(KINDS_V10, "", "");
constexpr const char* kReviewSubtitles = AI_JOBS_REBUILD(KINDS_V11, "", "");

constexpr const char* kRecoveryOperations = R"sql(
ALTER TABLE ai_jobs ADD COLUMN recovery_deferred INTEGER NOT NULL DEFAULT 0 CHECK (recovery_deferred IN (0, 1));
ALTER TABLE render_queue ADD COLUMN recovery_deferred INTEGER NOT NULL DEFAULT 0 CHECK (recovery_deferred IN (0, 1));
CREATE TABLE recovery_operations (
  operation_id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  clip_id TEXT,
  kind TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('running', 'completed', 'failed', 'interrupted', 'canceled')),
  last_stage TEXT,
  error_code TEXT,
  error_message TEXT,
  recovery_deferred INTEGER NOT NULL DEFAULT 0 CHECK (recovery_deferred IN (0, 1)),
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  finished_at_ms INTEGER
) STRICT;
CREATE UNIQUE INDEX one_live_recovery_operation ON recovery_operations (project_id, coalesce(clip_id, ''), kind)
  WHERE state = 'running';
)sql";

constexpr const char* kReviewCuts =
    AI_JOBS_REBUILD(KINDS_V13, AI_JOBS_RECOVERY_COLUMN, ", recovery_deferred");

constexpr const char* kDesktopConnections = R"sql(
CREATE TABLE desktop_connections (
  agent TEXT PRIMARY KEY CHECK (agent IN ('claude', 'codex')),
  pairing_id TEXT,
  confirmed_pairing_id TEXT,
  connected_at_ms INTEGER
);
INSERT INTO desktop_connections (agent, connected_at_ms)
  SELECT connected_agent, updated_at_ms FROM app_settings WHERE connected_agent IN ('claude', 'codex');
)sql";

// Work pending at the upgrade keeps its project: the oldest AI job first, then
// the oldest live render, each only where the project has no owner yet.
constexpr const char* kProjectControl = R"sql(
CREATE TABLE project_control (
  project_id TEXT PRIMARY KEY,
  state TEXT NOT NULL DEFAULT 'available' CHECK (state IN ('available', 'ai_owned', 'taking_over', 'user_owned')),
  owner_id TEXT,
  owner_kind TEXT,
  generation INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  updated_at_ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE project_control_grants (
  project_id TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  generation INTEGER NOT NULL,
  PRIMARY KEY (project_id, owner_id)
);
INSERT OR IGNORE INTO project_control (project_id, state, owner_id, owner_kind, generation)
  SELECT project_id, 'ai_owned', job_id, 'job', 1 FROM ai_jobs
  WHERE state IN ('queued', 'running') ORDER BY created_at_ms, job_seq;
INSERT OR IGNORE INTO project_control (project_id, state, owner_id, owner_kind, generation)
  SELECT project_id, 'ai_owned', job_id, 'queue', 1 FROM render_queue
  WHERE )sql" LIVE_RENDER_STATES R"sql( ORDER BY created_at_ms, queue_seq;
INSERT OR IGNORE INTO project_control_grants (project_id, owner_id, generation)
  SELECT project_id, owner_id, generation FROM project_control WHERE owner_id IS NOT NULL;
)sql";

constexpr const char* kRecoveryDismissed = R"sql(
ALTER TABLE ai_jobs ADD COLUMN recovery_dismissed INTEGER NOT NULL DEFAULT 0 CHECK (recovery_dismissed IN (0, 1));
ALTER TABLE render_queue ADD COLUMN recovery_dismissed INTEGER NOT NULL DEFAULT 0 CHECK (recovery_dismissed IN (0, 1));
ALTER TABLE recovery_operations ADD COLUMN recovery_dismissed INTEGER NOT NULL DEFAULT 0 CHECK (recovery_dismissed IN (0, 1));
)sql";

constexpr const char* kAgentChat = R"sql(
ALTER TABLE app_settings ADD COLUMN ai_source TEXT
  CHECK (ai_source IS NULL OR ai_source IN ('claude', 'codex', 'own_key', 'credits'));
UPDATE app_settings SET ai_source = connected_agent WHERE connected_agent IN ('claude', 'codex');
CREATE TABLE IF NOT EXISTS agent_chats (
  id TEXT PRIMARY KEY,
  scope TEXT NOT NULL CHECK (scope IN ('global', 'project')),
  project_id TEXT,
  title TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'idle'
    CHECK (status IN ('idle', 'running', 'waiting_user', 'waiting_tool', 'stopped', 'interrupted')),
  lang TEXT NOT NULL DEFAULT 'th',
  last_tier TEXT,
  granted_roots TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(granted_roots)),
  active_task_id TEXT,
  last_seq INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS agent_chats_project ON agent_chats (project_id) WHERE scope = 'project';
CREATE TABLE IF NOT EXISTS agent_chat_events (
  chat_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  id TEXT NOT NULL UNIQUE,
  type TEXT NOT NULL,
  task_id TEXT,
  payload TEXT NOT NULL CHECK (json_valid(payload)),
  created_at_ms INTEGER NOT NULL,
  PRIMARY KEY (chat_id, seq)
);
CREATE TABLE IF NOT EXISTS agent_tasks (
  id TEXT PRIMARY KEY,
  chat_id TEXT NOT NULL,
  tier TEXT NOT NULL,
  provider_mode TEXT NOT NULL CHECK (provider_mode IN ('own_key', 'credits')),
  budget TEXT NOT NULL CHECK (json_valid(budget)),
  run_id TEXT,
  stop_reason TEXT,
  opened_at_ms INTEGER NOT NULL,
  closed_at_ms INTEGER
);
CREATE TABLE IF NOT EXISTS agent_chat_asks (
  ask_id TEXT PRIMARY KEY,
  chat_id TEXT NOT NULL,
  task_id TEXT,
  ask_type TEXT NOT NULL,
  payload TEXT NOT NULL CHECK (json_valid(payload)),
  run_id TEXT,
  fingerprint TEXT,
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'answered')),
  created_at_ms INTEGER NOT NULL,
  answered_at_ms INTEGER
);
)sql";

constexpr const char* kTovraTier = "ALTER TABLE app_settings ADD COLUMN model_tovra TEXT;";

constexpr const char* kAgentChatArchive = R"sql(
ALTER TABLE agent_chats ADD COLUMN archived_at_ms INTEGER;
DROP INDEX IF EXISTS agent_chats_project;
CREATE UNIQUE INDEX agent_chats_project_live ON agent_chats (project_id)
  WHERE scope = 'project' AND archived_at_ms IS NULL;
CREATE UNIQUE INDEX agent_chats_global_live ON agent_chats (scope)
  WHERE scope = 'global' AND archived_at_ms IS NULL;
)sql";

constexpr const char* kProviderAttempts = R"sql(
CREATE TABLE agent_task_accounting (
  task_id TEXT PRIMARY KEY REFERENCES agent_tasks (id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  provider_mode TEXT NOT NULL CHECK (provider_mode IN ('own_key', 'credits')),
  baseline_atoms INTEGER NOT NULL CHECK (baseline_atoms >= 0),
  created_at_ms INTEGER NOT NULL
);
CREATE TABLE agent_provider_attempts (
  attempt_id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES agent_task_accounting (task_id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  run_id TEXT,
  session_id TEXT NOT NULL,
  motion_job_id TEXT,
  request_hash TEXT NOT NULL,
  request_key TEXT NOT NULL UNIQUE,
  step TEXT NOT NULL,
  requested_model TEXT NOT NULL,
  actual_model TEXT,
  estimated_atoms INTEGER CHECK (estimated_atoms >= 0),
  state TEXT NOT NULL CHECK (state IN ('admitted', 'unknown', 'settled', 'no_charge')),
  ledger_id TEXT,
  generation_id TEXT,
  cost_atoms INTEGER CHECK (cost_atoms >= 0),
  tokens TEXT CHECK (tokens IS NULL OR json_valid(tokens)),
  response_received INTEGER NOT NULL DEFAULT 0 CHECK (response_received IN (0, 1)),
  outcome_reason TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX agent_provider_attempts_active ON agent_provider_attempts (task_id)
  WHERE state IN ('admitted', 'unknown');
CREATE TABLE agent_provider_charges (
  charge_id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES agent_task_accounting (task_id) ON DELETE CASCADE,
  attempt_id TEXT UNIQUE,
  provider_mode TEXT NOT NULL CHECK (provider_mode IN ('own_key', 'credits')),
  ledger_id TEXT,
  generation_id TEXT,
  amount_atoms INTEGER NOT NULL CHECK (amount_atoms >= 0),
  legacy INTEGER NOT NULL DEFAULT 0 CHECK (legacy IN (0, 1)),
  created_at_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX agent_provider_charges_ledger ON agent_provider_charges (provider_mode, ledger_id)
  WHERE ledger_id IS NOT NULL;
CREATE UNIQUE INDEX agent_provider_charges_generation ON agent_provider_charges (provider_mode, generation_id)
  WHERE generation_id IS NOT NULL;
)sql";

constexpr const char* kMotionLanes = R"sql(
DROP INDEX IF EXISTS agent_provider_attempts_active;
CREATE UNIQUE INDEX IF NOT EXISTS agent_provider_attempts_active_lane
  ON agent_provider_attempts (task_id, COALESCE(motion_job_id, ''))
  WHERE state IN ('admitted', 'unknown');
)sql";

constexpr const char* kMotionConcurrency =
    "ALTER TABLE app_settings ADD COLUMN motion_concurrency INTEGER NOT NULL DEFAULT 5 "
    "CHECK (motion_concurrency BETWEEN 1 AND 5);";

constexpr const char* kMotionModel = "ALTER TABLE app_settings ADD COLUMN motion_model TEXT;";

constexpr const char* kRenderUserCancel = R"sql(
CREATE INDEX IF NOT EXISTS render_queue_project_seq ON render_queue (project_id, queue_seq);
CREATE TABLE IF NOT EXISTS render_user_cancel_blocks (
  project_id TEXT PRIMARY KEY,
  chat_id TEXT,
  job_id TEXT NOT NULL,
  cancelled_at_ms INTEGER NOT NULL
);
)sql";

#define TIER_MODEL(col)                                                                               \
  "CASE " col " WHEN 'saver' THEN 'deepseek/deepseek-v4.1-flash' WHEN 'standard' THEN 'openai/gpt-6-ruza' " \
  "WHEN 'best' THEN 'anthropic/claude-sonnet-5.5' END"
#define TIER_EFFORT(col) "CASE " col " WHEN 'saver' THEN 'high' ELSE 'medium' END"

constexpr const char* kModelPick =
    "ALTER TABLE agent_tasks ADD COLUMN model TEXT;\n"
    "ALTER TABLE agent_tasks ADD COLUMN effort TEXT;\n"
    "ALTER TABLE agent_chats ADD COLUMN last_model TEXT;\n"
    "ALTER TABLE agent_chats ADD COLUMN last_effort TEXT;\n"
    "ALTER TABLE app_settings ADD COLUMN tovra_effort TEXT;\n"
    "ALTER TABLE app_settings ADD COLUMN tovra_model_efforts TEXT;\n"
    "UPDATE agent_tasks SET model = " TIER_MODEL("tier") ", effort = " TIER_EFFORT("tier")
    " WHERE model IS NULL AND tier IN ('saver', 'standard', 'best');\n"
    "UPDATE agent_chats SET last_model = " TIER_MODEL("last_tier") ", last_effort = " TIER_EFFORT("last_tier")
    " WHERE last_model IS NULL AND last_tier IN ('saver', 'standard', 'best');\n"
    "UPDATE app_settings SET tovra_effort = " TIER_EFFORT("model_tovra") ", model_tovra = " TIER_MODEL("model_tovra")
    " WHERE model_tovra IN ('saver', 'standard', 'best');\n";

constexpr const char* kPaidAiConsent = R"sql(
CREATE TABLE IF NOT EXISTS paid_ai_consent (
  key TEXT PRIMARY KEY,
  answer TEXT NOT NULL CHECK (answer IN ('allow_project', 'always', 'no')),
  payer TEXT,
  user_said TEXT NOT NULL,
  files INTEGER,
  quoted_price TEXT,
  decided_at_ms INTEGER NOT NULL,
  run_id TEXT
);
)sql";

constexpr const char* kPaidAiChosenPayer = "ALTER TABLE paid_ai_consent ADD COLUMN chosen_payer TEXT;";

// The workflow tables are also made on first use by the workflow layer's own batch;
// the migration adds the lookups by run, chat and operation name.
constexpr const char* kWorkflowTables = TOVRA_WORKFLOW_BATCH "\n" TOVRA_WORKFLOW_INDEXES;

const Migration kControl[] = {
    {"control_init", kControlInit, 1},
    {"control_registry_display", kRegistryDisplay, 3},
    {"control_ai_jobs", kAiJobs, 4},
    {"control_ai_delivery", kAiDelivery, 5},
    {"control_export_variant", kExportVariant, 6},
    {"control_model_choice", kModelChoice, 7},
    {"control_connected_agent", kConnectedAgent, 8},
    {"control_ai_job_plan_concepts", kPlanConcepts, 9},
    {"control_ai_job_recommend_audio", kRecommendAudio, 10},
    {"review_subtitles", kReviewSubtitles, 11},
    {"recovery_operations", kRecoveryOperations, 12},
    {"review_cuts", kReviewCuts, 13},
    {"desktop_connections", kDesktopConnections, 14},
    {"project_control", kProjectControl, 15},
    {"recovery_dismissed", kRecoveryDismissed, 16},
    {"agent_chat", kAgentChat, 17},
    {"tovra_tier", kTovraTier, 18},
    {"agent_chat_archive", kAgentChatArchive, 19},
    {"provider_attempts", kProviderAttempts, 20},
    {"motion_lanes", kMotionLanes, 21},
    {"motion_concurrency", kMotionConcurrency, 22},
    {"motion_model", kMotionModel, 23},
    {"render_user_cancel", kRenderUserCancel, 24},
    {"model_pick", kModelPick, 25},
    {"paid_ai_consent", kPaidAiConsent, 26},
    {"paid_ai_chosen_payer", kPaidAiChosenPayer, 27},
    {"workflow_tables", kWorkflowTables, 28},
};

}  // namespace

const Table CONTROL_MIGRATIONS{kControl};

}  // namespace tovra::db::migrations
