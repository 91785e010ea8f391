// Small row writers shared by the project-control tests.
#pragma once

#include <string>

#include "../support/pc_fixture.hpp"
#include "../support/result.hpp"

namespace tovra::test {

inline void add_ai_job(ControlFixture& f, const std::string& job_id, const std::string& project_id,
                       const std::string& state = "queued", const std::string& kind = "gen_storyboard") {
  ok(f.conn
      .execute("INSERT INTO ai_jobs (job_id, project_id, kind, state, prompt, created_at_ms, updated_at_ms) "
               "VALUES (?1, ?2, ?3, ?4, '', 1, 1)",
               job_id, project_id, kind, state));
}

inline void add_render(ControlFixture& f, const std::string& job_id, const std::string& project_id,
                       const std::string& state, const std::string& clip_id = "c1",
                       const std::string& db_path = "/nowhere/project.sqlite3") {
  ok(f.conn
      .execute("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, created_at_ms, "
               "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, 1, 1)",
               job_id, project_id, clip_id, db_path, state));
}

inline void add_run(ControlFixture& f, const std::string& run_id, const std::string& data_json) {
  // The chat index reads every record, so an unreadable one can only be a record
  // stored before the index existed.
  if (!ok(f.conn.query_row("SELECT json_valid(?1)", [](db::Statement& s) { return s.int64(0); }, data_json)))
    ok(f.conn.exec("DROP INDEX IF EXISTS workflow_runs_chat"));
  ok(f.conn.execute("INSERT OR REPLACE INTO workflow_runs (id, data) VALUES (?1, ?2)", run_id, data_json));
}

inline void add_operation(ControlFixture& f, const std::string& run_id, const std::string& status,
                          const std::string& extra = "") {
  ok(f.conn
      .execute("INSERT INTO workflow_operations (id, run_id, request_key, request, data) VALUES "
               "(lower(hex(randomblob(16))), ?1, lower(hex(randomblob(8))), '{}', ?2)",
               run_id, "{\"status\":\"" + status + "\"" + extra + "}"));
}

// A project chat (one live chat per project, so each chat has a project of its own).
inline void add_chat(ControlFixture& f, const std::string& chat_id, const std::string& status) {
  ok(f.conn
      .execute("INSERT INTO agent_chats (id, scope, project_id, status, created_at_ms, updated_at_ms) "
               "VALUES (?1, 'project', 'chat-project-' || ?1, ?2, 1, 1)",
               chat_id, status));
}

inline void set_control(ControlFixture& f, const std::string& project_id, const std::string& state,
                        const std::string& owner_id, const std::string& owner_kind, int64_t generation) {
  ok(f.conn
      .execute("INSERT OR REPLACE INTO project_control (project_id, state, owner_id, owner_kind, generation) "
               "VALUES (?1, ?2, nullif(?3,''), nullif(?4,''), ?5)",
               project_id, state, owner_id, owner_kind, generation));
}

}  // namespace tovra::test
