#include "db/clips.hpp"

#include "db/transact.hpp"
#include "ids.hpp"
#include "models/queue_job.hpp"
#include "time.hpp"

namespace tovra::db::project {

namespace {

models::Clip read_clip(Statement& s) {
  return models::Clip{s.text(0), s.text(1), s.opt_text(2), s.int64(3), s.text(4), s.text(5), s.text(6), s.int64(7)};
}

// Insert, or replace exactly the six result columns of an existing row.
Result<void> write_result_state(Connection& conn, const std::string& clip_id, const std::string& job_kind,
                                const std::string& status, const std::optional<std::string>& output_path,
                                const std::optional<std::string>& error_code,
                                const std::optional<std::string>& error_message, int64_t now) {
  int64_t progress = models::job_state_named(status) == models::JobState::Completed ? 10000 : 0;
  TRY(conn.execute(
      "INSERT INTO clip_render_state (clip_id, job_kind, status, progress_bp, output_relpath, error_code, "
      "error_message, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
      "ON CONFLICT (clip_id, job_kind) DO UPDATE SET status = excluded.status, progress_bp = excluded.progress_bp, "
      "output_relpath = excluded.output_relpath, error_code = excluded.error_code, "
      "error_message = excluded.error_message, updated_at_ms = excluded.updated_at_ms",
      clip_id, job_kind, status, progress, output_path, error_code, error_message, now));
  return {};
}

Result<std::string> insert_clip(Connection& conn, const std::string& project_id,
                                const std::optional<std::string>& concept_id, const std::string& name,
                                const std::string& hook) {
  std::string id = ids::uuid_v4();
  int64_t now = now_ms();
  int64_t ordinal = TRY(conn.query_row("SELECT COALESCE(MAX(ordinal), 0) + 1 FROM clips WHERE project_id = ?1",
                                       [](Statement& s) { return s.int64(0); }, project_id));
  TRY(conn.execute(
      "INSERT INTO clips (id, project_id, concept_id, ordinal, name, hook, created_at_ms, updated_at_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
      id, project_id, concept_id, ordinal, name, hook, now));
  TRY(conn.execute(
      "INSERT INTO clip_render_state (clip_id, job_kind, status, updated_at_ms) VALUES (?1, 'render', 'not_queued', ?2)",
      id, now));
  return id;
}

// Runs `body` all or nothing, inside or outside the caller's transaction.
template <class F>
Result<void> atomically(Connection& conn, F&& body) {
  return transact(conn, Tx::Immediate, std::forward<F>(body));
}

}  // namespace

Result<std::vector<models::Clip>> list_clips(Connection& conn, const std::string& project_id) {
  return conn.query_all(
      "SELECT id, project_id, concept_id, ordinal, name, current_step, status, revision FROM clips "
      "WHERE project_id = ?1 ORDER BY ordinal",
      read_clip, project_id);
}

Result<std::string> create_clip(Connection& conn, const std::string& project_id,
                                const std::optional<std::string>& concept_id, const std::string& name,
                                const std::string& hook) {
  return transact(conn, Tx::Immediate, [&] { return insert_clip(conn, project_id, concept_id, name, hook); });
}

Result<bool> clip_belongs_to(Connection& conn, const std::string& project_id, const std::string& clip_id) {
  int64_t n = TRY(conn.query_row("SELECT COUNT(*) FROM clips WHERE id = ?1 AND project_id = ?2",
                                 [](Statement& s) { return s.int64(0); }, clip_id, project_id));
  return n == 1;
}

Result<void> set_clip_status(Connection& conn, const std::string& clip_id, const std::string& status) {
  TRY(conn.execute("UPDATE clips SET status = ?1, revision = revision + 1, updated_at_ms = ?2 WHERE id = ?3", status,
                   now_ms(), clip_id));
  return {};
}

Result<void> mark_render_running(Connection& conn, const std::string& clip_id) {
  int64_t now = now_ms();
  TRY(conn.execute(
      "UPDATE clips SET status = 'rendering', revision = revision + 1, updated_at_ms = ?1 WHERE id = ?2", now,
      clip_id));
  TRY(conn.execute(
      "INSERT INTO clip_render_state (clip_id, job_kind, status, progress_bp, updated_at_ms) "
      "VALUES (?1, 'render', 'running', 0, ?2) "
      "ON CONFLICT (clip_id, job_kind) DO UPDATE SET status = 'running', progress_bp = 0, error_code = NULL, "
      "error_message = NULL, updated_at_ms = excluded.updated_at_ms",
      clip_id, now));
  return {};
}

Result<void> mark_render_result(Connection& conn, const std::string& clip_id, const std::string& clip_status,
                                const std::string& render_status, const std::optional<std::string>& output_path,
                                const std::optional<std::string>& error_code,
                                const std::optional<std::string>& error_message) {
  int64_t now = now_ms();
  TRY(conn.execute("UPDATE clips SET status = ?1, revision = revision + 1, updated_at_ms = ?2 WHERE id = ?3",
                   clip_status, now, clip_id));
  return write_result_state(conn, clip_id, std::string(models::wire_name(models::JobKind::Render)), render_status, output_path, error_code, error_message, now);
}

Result<void> mark_side_job_result(Connection& conn, const std::string& clip_id, const std::string& job_kind,
                                  const std::string& status, const std::optional<std::string>& output_path,
                                  const std::optional<std::string>& error_code,
                                  const std::optional<std::string>& error_message) {
  return write_result_state(conn, clip_id, job_kind, status, output_path, error_code, error_message, now_ms());
}

std::string status_after_cancel(Connection& conn, const std::string& clip_id) {
  auto waiting = conn.query_row(
      "SELECT COUNT(*) FROM storyboard_scenes WHERE clip_id = ?1 AND ordinal > 0 AND approval_state <> 'approved'",
      [](Statement& s) { return s.int64(0); }, clip_id);
  return waiting && *waiting > 0 ? "draft" : "ready";
}

Result<bool> storyboard_approved(Connection& conn, const std::string& clip_id) {
  auto [all, approved] = TRY(conn.query_row(
      "SELECT COUNT(*), COALESCE(SUM(approval_state = 'approved'), 0) FROM storyboard_scenes "
      "WHERE clip_id = ?1 AND ordinal > 0",
      [](Statement& s) { return std::pair(s.int64(0), s.int64(1)); }, clip_id));
  return all > 0 && all == approved;
}

Result<void> remove_motion_outbox_of_clip(Connection& conn, const std::string& clip_id) {
  TRY(conn.execute(
      "DELETE FROM motion_publication_outbox WHERE job_id IN (SELECT j.id FROM motion_jobs j "
      "JOIN storyboard_scenes s ON s.id = j.scene_id WHERE s.clip_id = ?1)",
      clip_id));
  return {};
}

Result<void> delete_clip(Connection& conn, const std::string& clip_id) {
  return atomically(conn, [&]() -> Result<void> {
    TRY(remove_motion_outbox_of_clip(conn, clip_id));
    TRY(conn.execute("DELETE FROM clips WHERE id = ?1", clip_id));
    return {};
  });
}

Result<void> delete_clip_scenes(Connection& conn, const std::string& clip_id) {
  return atomically(conn, [&]() -> Result<void> {
    TRY(remove_motion_outbox_of_clip(conn, clip_id));
    TRY(conn.execute("DELETE FROM storyboard_scenes WHERE clip_id = ?1", clip_id));
    return {};
  });
}

Result<void> delete_scene(Connection& conn, const std::string& scene_id) {
  return atomically(conn, [&]() -> Result<void> {
    TRY(conn.execute(
        "DELETE FROM motion_publication_outbox WHERE job_id IN (SELECT id FROM motion_jobs WHERE scene_id = ?1)",
        scene_id));
    TRY(conn.execute("DELETE FROM storyboard_scenes WHERE id = ?1", scene_id));
    return {};
  });
}

}  // namespace tovra::db::project
