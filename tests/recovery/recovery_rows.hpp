// Row writers shared by the recovery tests.
#pragma once

#include <string>

#include "../support/pc_fixture.hpp"
#include "../support/result.hpp"

namespace tovra::test {

inline void restarted_ai_job(db::Connection& conn, const std::string& job_id, const std::string& project_id,
                             const std::optional<std::string>& clip_id, const std::string& kind = "gen_storyboard",
                             const std::string& code = "APP_RESTARTED",
                             const std::string& params = R"({"kind":"gen_storyboard","clipId":"c1"})") {
  ok(conn
      .execute("INSERT INTO ai_jobs (job_id, project_id, clip_id, kind, state, adapter, prompt, params_json, "
               "timeout_ms, error_code, error_message, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, "
               "'failed', 'codex', 'old prompt', ?5, 500, ?6, 'แอปถูกปิดตอนที่ AI ยังทำงานอยู่ กดสั่งใหม่ได้', 100, 200)",
               job_id, project_id, clip_id, kind, params, code));
}

inline void interrupted_render(db::Connection& conn, const std::string& job_id, const std::string& project_id,
                               const std::string& clip_id, const std::string& db_path = "/nowhere/project.sqlite3",
                               const std::string& kind = "render", const std::string& state = "interrupted") {
  ok(conn
      .execute("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, job_kind, state, stage, "
               "error_code, error_message, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'encoding', "
               "'APP_RESTARTED', 'แอปถูกปิดระหว่างประมวลผล กดทำต่อเพื่อเริ่มขั้นตอนนี้ใหม่', 300, 400)",
               job_id, project_id, clip_id, db_path, kind, state));
}

inline void operation(db::Connection& conn, const std::string& id, const std::string& project_id,
                      const std::optional<std::string>& clip_id, const std::string& kind, const std::string& state,
                      const std::optional<std::string>& code = std::nullopt,
                      const std::optional<std::string>& message = std::nullopt, int64_t created = 500) {
  ok(conn
      .execute("INSERT INTO recovery_operations (operation_id, project_id, clip_id, kind, state, error_code, "
               "error_message, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
               id, project_id, clip_id, kind, state, code, message, created));
}

}  // namespace tovra::test
