#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "db/control.hpp"
#include "db/control_migrations.hpp"
#include "db/migrations.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db {
namespace {

using migrations::CONTROL_MIGRATIONS;

std::vector<std::string> columns(Connection& c, const std::string& table) {
  return ok(c.query_all("SELECT name FROM pragma_table_info(?1) ORDER BY cid", [](Statement& s) { return s.text(0); },
                     table));
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int64_t count(Connection& c, const std::string& sql) {
  return ok(c.query_row(sql, [](Statement& s) { return s.int64(0); }));
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Applies the control migrations up to `version` only, as an older program would have.
Connection open_at_version(const std::filesystem::path& path, int64_t version) {
  auto c = ok(Connection::open(path));
  std::vector<migrations::Migration> older;
  for (const auto& m : CONTROL_MIGRATIONS)
    if (m.version <= version) older.push_back(m);
  EXPECT_TRUE(migrations::run(c, older, 1).has_value());
  return c;
}

TEST(ControlSchema, FreshDatabaseHasEveryMigrationWalAndDefaults) {
  test::TempDir dir;
  auto path = dir.path() / "a" / "app.tovra.desktop" / "control.sqlite3";
  auto c = ok(open_control(path));

  auto versions = ok(c.query_all("SELECT version FROM schema_migrations ORDER BY version",
                              [](Statement& s) { return s.int64(0); }));
  std::vector<int64_t> expected{1};
  for (int64_t v = 3; v <= 28; ++v) expected.push_back(v);
  EXPECT_EQ(versions, expected);
  EXPECT_EQ(count(c, "SELECT COUNT(DISTINCT applied_at_ms) FROM schema_migrations"), 1);
  EXPECT_EQ(ok(c.query_row("PRAGMA journal_mode", [](Statement& s) { return s.text(0); })), "wal");
  EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(c, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(count(c, "PRAGMA synchronous"), 2);

  auto row = ok(c.query_row(
                  "SELECT singleton_id, render_concurrency, google_key_present, mcp_port, motion_concurrency, "
                  "updated_at_ms, google_key_ref IS NULL AND mcp_token IS NULL AND model_claude IS NULL AND "
                  "model_codex IS NULL AND connected_agent IS NULL AND ai_source IS NULL AND model_tovra IS NULL "
                  "AND motion_model IS NULL AND tovra_effort IS NULL AND tovra_model_efforts IS NULL, "
                  "(SELECT COUNT(*) FROM app_settings) FROM app_settings",
                  [](Statement& s) {
                    std::vector<int64_t> v;
                    for (int i = 0; i < 8; ++i) v.push_back(s.int64(i));
                    return v;
                  }));
  EXPECT_EQ(row, (std::vector<int64_t>{1, 1, 0, 7432, 5, 0, 1, 1}));
  EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "control.pre-migrate.bak"));
}

TEST(ControlSchema, EveryTableHasItsColumnsInOrder) {
  test::TempDir dir;
  auto c = ok(open_control(dir.path() / "control.sqlite3"));
  const std::map<std::string, std::string> tables = {
      {"app_settings",
       "singleton_id render_concurrency google_key_present google_key_ref mcp_token mcp_port updated_at_ms "
       "model_claude model_codex connected_agent ai_source model_tovra motion_concurrency motion_model "
       "tovra_effort tovra_model_efforts"},
      {"project_registry",
       "project_id project_db_path footage_folder display_name_cache last_opened_at_ms last_seen_at_ms "
       "unavailable_reason created_at_ms updated_at_ms status_cache meta_cache"},
      {"render_queue",
       "queue_seq job_id project_id clip_id project_db_path job_kind state pause_reason priority progress_bp stage "
       "input_revision executor_kind attempt_count max_attempts lease_owner lease_expires_at_ms cancel_requested "
       "output_relpath error_code error_message created_at_ms started_at_ms updated_at_ms finished_at_ms "
       "notified_at_ms variant payload_json recovery_deferred recovery_dismissed"},
      {"ai_jobs",
       "job_seq job_id project_id clip_id kind state adapter prompt params_json attempt_count max_attempts "
       "timeout_ms cancel_requested lease_owner result_text model log_path error_code error_message created_at_ms "
       "started_at_ms updated_at_ms finished_at_ms delivered_at_ms delivery_count delivery_summary "
       "recovery_deferred recovery_dismissed"},
      {"recovery_operations",
       "operation_id project_id clip_id kind state last_stage error_code error_message recovery_deferred "
       "created_at_ms updated_at_ms finished_at_ms recovery_dismissed"},
      {"desktop_connections", "agent pairing_id confirmed_pairing_id connected_at_ms"},
      {"project_control", "project_id state owner_id owner_kind generation error updated_at_ms"},
      {"project_control_grants", "project_id owner_id generation"},
      {"agent_chats",
       "id scope project_id title status lang last_tier granted_roots active_task_id last_seq created_at_ms "
       "updated_at_ms archived_at_ms last_model last_effort"},
      {"agent_chat_events", "chat_id seq id type task_id payload created_at_ms"},
      {"agent_tasks", "id chat_id tier provider_mode budget run_id stop_reason opened_at_ms closed_at_ms model effort"},
      {"agent_chat_asks",
       "ask_id chat_id task_id ask_type payload run_id fingerprint status created_at_ms answered_at_ms"},
      {"agent_task_accounting", "task_id chat_id provider_mode baseline_atoms created_at_ms"},
      {"agent_provider_attempts",
       "attempt_id task_id chat_id run_id session_id motion_job_id request_hash request_key step requested_model "
       "actual_model estimated_atoms state ledger_id generation_id cost_atoms tokens response_received "
       "outcome_reason created_at_ms updated_at_ms"},
      {"agent_provider_charges",
       "charge_id task_id attempt_id provider_mode ledger_id generation_id amount_atoms legacy created_at_ms"},
      {"render_user_cancel_blocks", "project_id chat_id job_id cancelled_at_ms"},
      {"paid_ai_consent",
       "key answer payer user_said files quoted_price decided_at_ms run_id chosen_payer"},
      {"schema_migrations", "version name applied_at_ms"},
  };
  for (const auto& [table, cols] : tables) EXPECT_EQ(columns(c, table), split(cols)) << table;

  auto indexes = ok(c.query_all("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
                             [](Statement& s) { return s.text(0); }));
  EXPECT_EQ(indexes, split("agent_chats_global_live agent_chats_project_live agent_provider_attempts_active_lane "
                           "agent_provider_charges_generation agent_provider_charges_ledger ai_jobs_live_idx "
                           "ai_jobs_proj_idx one_live_job_per_clip_kind one_live_recovery_operation "
                           "render_queue_pick render_queue_project_seq workflow_activity_run workflow_operations_name "
                           "workflow_runs_chat workflow_storyboard_skips_scope"));
  for (const char* strict : {"app_settings", "project_registry", "render_queue", "ai_jobs", "recovery_operations",
                             "schema_migrations"}) {
    EXPECT_EQ(count(c, std::string("SELECT strict FROM pragma_table_list WHERE name = '") + strict + "'"), 1)
        << strict;
  }
}

TEST(ControlSchema, ChecksAndIndexesRefuseBadRows) {
  test::TempDir dir;
  auto c = ok(open_control(dir.path() / "control.sqlite3"));
  const char* refused[] = {
      "INSERT INTO app_settings (singleton_id, updated_at_ms) VALUES (2, 0)",
      "UPDATE app_settings SET render_concurrency = 5",
      "UPDATE app_settings SET motion_concurrency = 0",
      "INSERT INTO ai_jobs (job_id, kind, prompt, created_at_ms, updated_at_ms) VALUES ('j1', 'dance', 'p', 1, 1)",
      "INSERT INTO ai_jobs (job_id, kind, prompt, params_json, created_at_ms, updated_at_ms) "
      "VALUES ('j2', 'review_cuts', 'p', '{not json', 1, 1)",
      "UPDATE app_settings SET ai_source = 'someone'",
  };
  for (const char* sql : refused) EXPECT_FALSE(c.exec(sql).has_value()) << sql;
  EXPECT_TRUE(c.exec("INSERT INTO ai_jobs (job_id, kind, prompt, created_at_ms, updated_at_ms) "
                     "VALUES ('j3', 'review_cuts', 'p', 1, 1)")
                  .has_value());

  auto add_job = [&](const char* id, const char* state) {
    return c.execute("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, created_at_ms, "
                     "updated_at_ms) VALUES (?1, 'p', 'c', '/x', ?2, 1, 1)",
                     id, state);
  };
  ASSERT_TRUE(add_job("r1", "completed").has_value());
  ASSERT_TRUE(add_job("r2", "queued").has_value());
  EXPECT_FALSE(add_job("r3", "paused").has_value());
  EXPECT_TRUE(c.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, variant, created_at_ms, "
                     "updated_at_ms) VALUES ('r4', 'p', 'c', '/x', 'ratio-1x1', 1, 1)")
                  .has_value());

  // One live chat per project and one live global chat; archived ones beside them are fine.
  auto chat = [&](const char* id, const char* scope, std::optional<std::string> project, std::optional<int64_t> archived) {
    return c.execute("INSERT INTO agent_chats (id, scope, project_id, created_at_ms, updated_at_ms, archived_at_ms) "
                     "VALUES (?1, ?2, ?3, 1, 1, ?4)",
                     id, scope, project, archived);
  };
  EXPECT_TRUE(chat("c1", "project", "p", std::nullopt).has_value());
  EXPECT_FALSE(chat("c2", "project", "p", std::nullopt).has_value());
  EXPECT_TRUE(chat("c3", "project", "p", 5).has_value());
  EXPECT_TRUE(chat("g1", "global", std::nullopt, std::nullopt).has_value());
  EXPECT_FALSE(chat("g2", "global", std::nullopt, std::nullopt).has_value());

  // Provider attempts: one in flight per lane of a task.
  ASSERT_TRUE(c.exec("INSERT INTO agent_tasks (id, chat_id, tier, provider_mode, budget, opened_at_ms) "
                     "VALUES ('t1', 'c1', 'standard', 'credits', '{}', 1);"
                     "INSERT INTO agent_task_accounting VALUES ('t1', 'c1', 'credits', 0, 1);")
                  .has_value());
  auto attempt = [&](const char* id, std::optional<std::string> lane) {
    return c.execute("INSERT INTO agent_provider_attempts (attempt_id, task_id, chat_id, session_id, motion_job_id, "
                     "request_hash, request_key, step, requested_model, state, created_at_ms, updated_at_ms) "
                     "VALUES (?1, 't1', 'c1', 's', ?2, 'h', ?1, 'x', 'm', 'admitted', 1, 1)",
                     id, lane);
  };
  EXPECT_TRUE(attempt("a1", std::nullopt).has_value());
  EXPECT_FALSE(attempt("a2", std::nullopt).has_value());
  EXPECT_TRUE(attempt("a3", "mj_1").has_value());
  EXPECT_TRUE(attempt("a4", "mj_2").has_value());
  ASSERT_TRUE(c.exec("INSERT INTO agent_provider_charges (charge_id, task_id, provider_mode, amount_atoms, "
                     "created_at_ms) VALUES ('ch1', 't1', 'credits', 5, 1)")
                  .has_value());
  ASSERT_TRUE(c.exec("DELETE FROM agent_tasks WHERE id = 't1'").has_value());
  EXPECT_EQ(count(c, "SELECT (SELECT COUNT(*) FROM agent_task_accounting) + (SELECT COUNT(*) FROM "
                     "agent_provider_attempts) + (SELECT COUNT(*) FROM agent_provider_charges)"),
            0);
}

TEST(ControlSchema, OwnerOnlyFoldersAndFiles) {
  test::TempDir dir;
  auto old_mask = ::umask(0);
  auto path = dir.path() / "new" / "app.tovra.desktop" / "control.sqlite3";
  auto c = open_control(path);
  ::umask(old_mask);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(mode_of(dir.path() / "new"), 0700u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.string() + "-wal"), 0600u);
}

TEST(ControlSchema, OlderDatabaseUpgradesWithItsDataAndLeavesBackup) {
  test::TempDir dir;
  auto path = dir.path() / "control.sqlite3";
  {
    auto c = open_at_version(path, 8);
    for (int i = 1; i <= 40; ++i) {
      ASSERT_TRUE(c.execute("INSERT INTO ai_jobs (job_seq, job_id, project_id, kind, prompt, state, created_at_ms, "
                            "updated_at_ms) VALUES (?1, ?2, ?3, 'gen_concepts', 'p', ?4, ?5, ?5)",
                            i, "job-" + std::to_string(i), i == 40 ? "P1" : "P0",
                            i == 40 ? "queued" : "done", i == 40 ? 1000 : i)
                      .has_value());
    }
    ASSERT_TRUE(c.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, "
                       "created_at_ms, updated_at_ms) VALUES ('render-1', 'P1', 'c', '/x', 'queued', 500, 500);"
                       "INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, "
                       "created_at_ms, updated_at_ms) VALUES ('render-2', 'P2', 'c', '/x', 'interrupted', 600, 600);"
                       "UPDATE app_settings SET connected_agent = 'codex', updated_at_ms = 4242;")
                    .has_value());
  }
  auto c = open_control(path);
  ASSERT_TRUE(c.has_value()) << c.error().display();

  auto backup = dir.path() / "control.pre-migrate.bak";
  ASSERT_TRUE(std::filesystem::exists(backup));
  EXPECT_EQ(mode_of(backup), 0600u);
  {
    auto copy = ok(Connection::open(backup));
    EXPECT_EQ(ok(migrations::current_version(copy)), 8);
    EXPECT_EQ(count(copy, "SELECT COUNT(*) FROM ai_jobs"), 40);
  }

  // The rebuilds keep every job number, and new jobs continue above them.
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM ai_jobs WHERE job_seq = CAST(substr(job_id, 5) AS INTEGER)"), 40);
  ASSERT_TRUE(c->exec("INSERT INTO ai_jobs (job_id, kind, prompt, created_at_ms, updated_at_ms) "
                      "VALUES ('new', 'review_cuts', 'p', 1, 1)")
                  .has_value());
  EXPECT_GT(count(*c, "SELECT job_seq FROM ai_jobs WHERE job_id = 'new'"), 40);

  // The pending AI job owns its project before the older render; the render owns its own project.
  auto owners = ok(c->query_all("SELECT project_id, state, owner_id, owner_kind, generation FROM project_control "
                             "ORDER BY project_id",
                             [](Statement& s) {
                               return s.text(0) + "|" + s.text(1) + "|" + s.text(2) + "|" + s.text(3) + "|" +
                                      std::to_string(s.int64(4));
                             }));
  EXPECT_EQ(owners, (std::vector<std::string>{"P1|ai_owned|job-40|job|1", "P2|ai_owned|render-2|queue|1"}));
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM project_control_grants WHERE generation = 1"), 2);

  // The connected agent of an older program becomes a pairing and the AI source.
  EXPECT_EQ(ok(c->query_row("SELECT agent || '|' || connected_at_ms || '|' || (pairing_id IS NULL) FROM "
                         "desktop_connections",
                         [](Statement& s) { return s.text(0); })),
            "codex|4242|1");
  EXPECT_EQ(ok(c->query_row("SELECT ai_source FROM app_settings", [](Statement& s) { return s.text(0); })),
            "codex");
}

TEST(ControlSchema, FirstVersionUpgradesItsQueueAndRegistry) {
  test::TempDir dir;
  auto path = dir.path() / "control.sqlite3";
  {
    auto c = open_at_version(path, 1);
    ASSERT_TRUE(c.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, created_at_ms, "
                       "updated_at_ms) VALUES ('r1', 'p', 'c', '/x', 'queued', 1, 1);"
                       "INSERT INTO project_registry (project_id, project_db_path, footage_folder, created_at_ms, "
                       "updated_at_ms) VALUES ('p', '/x', '/f', 1, 1);")
                    .has_value());
  }
  auto c = ok(open_control(path));
  EXPECT_EQ(count(c, "SELECT variant = '' AND payload_json IS NULL AND recovery_deferred = 0 AND "
                     "recovery_dismissed = 0 FROM render_queue"),
            1);
  EXPECT_EQ(count(c, "SELECT status_cache = 'setup' AND meta_cache = '' FROM project_registry"), 1);
  // Another variant of the same clip and kind may now be live beside it.
  EXPECT_TRUE(c.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, variant, "
                     "created_at_ms, updated_at_ms) VALUES ('r2', 'p', 'c', '/x', 'hook-1', 1, 1)")
                  .has_value());
  auto copy = ok(Connection::open(dir.path() / "control.pre-migrate.bak"));
  EXPECT_EQ(ok(migrations::current_version(copy)), 1);
}

TEST(ControlSchema, TiersBecomeModelsAtVersion25) {
  test::TempDir dir;
  auto path = dir.path() / "control.sqlite3";
  {
    auto c = open_at_version(path, 24);
    ASSERT_TRUE(c.exec("UPDATE app_settings SET model_tovra = 'saver';"
                       "INSERT INTO agent_tasks (id, chat_id, tier, provider_mode, budget, opened_at_ms) VALUES "
                       "('t1', 'c', 'best', 'credits', '{}', 1), ('t2', 'c', 'custom', 'credits', '{}', 1);"
                       "INSERT INTO agent_chats (id, scope, project_id, last_tier, created_at_ms, updated_at_ms) "
                       "VALUES ('c', 'project', 'p', 'standard', 1, 1);")
                    .has_value());
  }
  auto c = ok(open_control(path));
  auto text = [&](const char* sql) {
    return ok(c.query_row(sql, [](Statement& s) { return s.opt_text(0).value_or("NULL"); }));
  };
  EXPECT_EQ(text("SELECT model_tovra || ' ' || tovra_effort FROM app_settings"), "deepseek/deepseek-v4.1-flash high");
  EXPECT_EQ(text("SELECT model || ' ' || effort FROM agent_tasks WHERE id = 't1'"),
            "anthropic/claude-sonnet-5.5 medium");
  EXPECT_EQ(text("SELECT model FROM agent_tasks WHERE id = 't2'"), "NULL");
  EXPECT_EQ(text("SELECT last_model || ' ' || last_effort FROM agent_chats"), "openai/gpt-6-ruza medium");
}

TEST(ControlSchema, NewerDatabaseIsRefusedWithoutCopy) {
  test::TempDir dir;
  auto path = dir.path() / "control.sqlite3";
  {
    auto c = ok(open_control(path));
    ASSERT_TRUE(c.exec("INSERT INTO schema_migrations VALUES (31, 'future', 1)").has_value());
  }
  auto r = open_control(path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
  EXPECT_EQ(r.error().display(),
            "invalid: database schema version 31 is newer than this app supports (28); update Tovra");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "control.pre-migrate.bak"));
}

TEST(ControlSchema, CurrentDatabaseReopensUnchanged) {
  test::TempDir dir;
  auto path = dir.path() / "control.sqlite3";
  { auto c = ok(open_control(path)); }
  auto c = ok(open_control(path));
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), 27);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "control.pre-migrate.bak"));
}

TEST(ControlSchema, FolderThatCannotBeCreatedFailsAsIo) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");
  auto r = open_control(dir.path() / "file" / "sub" / "control.sqlite3");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(r.error().io_code(), std::errc::not_a_directory);
}

TEST(ControlSchema, NotADatabaseFailsAsDb) {
  test::TempDir dir;
  auto path = dir.path() / "control.sqlite3";
  test::write_file(path, std::string(4096, 'x'));
  auto r = open_control(path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
}

}  // namespace
}  // namespace tovra::db
