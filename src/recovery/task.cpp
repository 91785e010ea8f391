#include "recovery/task.hpp"

#include <map>

#include "time.hpp"

namespace tovra::recovery {
namespace {

nlohmann::ordered_json opt(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Reads the columns common to the three sources, starting at `col`:
// error_code, error_message, recovery_deferred, created_at_ms, updated_at_ms.
void read_tail(db::Statement& s, int col, RecoveryTask& t) {
  t.reason_code = s.opt_text(col);
  t.message = s.opt_text(col + 1);
  t.deferred = s.int64(col + 2) != 0;
  t.created_at_ms = s.int64(col + 3);
  t.updated_at_ms = s.int64(col + 4);
}

void finish(db::Connection& conn, RecoveryTask& t) {
  t.operation_id = t.id;
  t.project_name = project_name(conn, t.project_id);
  t.target_step = target_step(t.kind);
}

}  // namespace

nlohmann::ordered_json RecoveryTask::to_json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["operationId"] = operation_id;
  j["projectId"] = project_id;
  j["projectName"] = opt(project_name);
  j["clipId"] = opt(clip_id);
  j["clipName"] = opt(clip_name);
  j["kind"] = kind;
  j["source"] = source;
  j["state"] = state;
  j["lastStage"] = opt(last_stage);
  j["completedCount"] = completed_count;
  j["remainingCount"] = remaining_count;
  j["reasonCode"] = opt(reason_code);
  j["message"] = opt(message);
  j["targetStep"] = opt(target_step);
  j["deferred"] = deferred;
  j["createdAtMs"] = created_at_ms;
  j["updatedAtMs"] = updated_at_ms;
  return j;
}

nlohmann::ordered_json to_json(const std::vector<RecoveryTask>& tasks) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& t : tasks) arr.push_back(t.to_json());
  return arr;
}

std::optional<std::string> target_step(const std::string& kind) {
  static const std::map<std::string, std::string, std::less<>> steps = {
      {"tts", "audio"},          {"voice", "audio"},           {"recommend_audio", "audio"},
      {"render", "render"},      {"export", "export"},         {"capcut", "export"},
      {"alignment", "subtitle"}, {"gen_subtitles", "subtitle"}, {"revise_subtitles", "subtitle"},
      {"review_subtitles", "subtitle"}, {"scan_folder", "contact"}, {"gen_concepts", "concept"},
      {"plan_concepts", "concept"},     {"gen_storyboard", "storyboard"}, {"revise_scene", "storyboard"},
  };
  auto it = steps.find(kind);
  if (it == steps.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> project_name(db::Connection& conn, const std::string& project_id) {
  auto name = conn.query_optional("SELECT nullif(display_name_cache,'') FROM project_registry WHERE project_id=?1",
                                  [](db::Statement& s) { return s.opt_text(0); }, project_id);
  if (!name || !*name) return std::nullopt;
  return **name;
}

Result<std::vector<RecoveryTask>> list(db::Connection& conn) {
  auto ai = TRY(conn.query_all(
      "SELECT job_id, project_id, clip_id, kind, error_code, error_message, recovery_deferred, created_at_ms, "
      "updated_at_ms FROM ai_jobs old WHERE project_id<>'' AND error_code='APP_RESTARTED' AND recovery_dismissed=0 "
      "AND NOT EXISTS (SELECT 1 FROM ai_jobs newer WHERE newer.job_seq>old.job_seq AND "
      "newer.project_id=old.project_id AND newer.kind=old.kind AND newer.clip_id IS old.clip_id) ORDER BY job_seq",
      [](db::Statement& s) {
        RecoveryTask t;
        t.id = s.text(0);
        t.project_id = s.text(1);
        t.clip_id = s.opt_text(2);
        t.kind = s.text(3);
        t.source = "ai";
        t.state = "recoverable";
        read_tail(s, 4, t);
        return t;
      }));
  auto queued = TRY(conn.query_all(
      "SELECT job_id, project_id, clip_id, job_kind, stage, error_code, error_message, recovery_deferred, "
      "created_at_ms, updated_at_ms FROM render_queue WHERE state='interrupted' AND recovery_dismissed=0 "
      "ORDER BY queue_seq",
      [](db::Statement& s) {
        RecoveryTask t;
        t.id = s.text(0);
        t.project_id = s.text(1);
        t.clip_id = s.opt_text(2);
        t.kind = s.text(3);
        t.source = "queue";
        t.state = "recoverable";
        t.last_stage = s.opt_text(4);
        read_tail(s, 5, t);
        return t;
      }));
  auto operations = TRY(conn.query_all(
      "SELECT operation_id,project_id,clip_id,kind,state,last_stage,error_code,error_message,recovery_deferred,"
      "created_at_ms,updated_at_ms FROM recovery_operations old WHERE state IN ('failed','interrupted') AND "
      "coalesce(error_code,'')<>'REFUSED' AND recovery_dismissed=0 AND NOT EXISTS (SELECT 1 FROM "
      "recovery_operations newer WHERE newer.rowid>old.rowid AND coalesce(newer.error_code,'')<>'REFUSED' AND "
      "newer.project_id=old.project_id AND newer.kind=old.kind AND (newer.clip_id IS old.clip_id OR "
      "(newer.clip_id IS NULL AND old.clip_id IS NULL))) ORDER BY created_at_ms",
      [](db::Statement& s) {
        RecoveryTask t;
        t.id = s.text(0);
        t.project_id = s.text(1);
        t.clip_id = s.opt_text(2);
        t.kind = s.text(3);
        t.source = "operation";
        std::string state = s.text(4);
        t.state = state == "interrupted" ? "needs_user_action" : state;
        t.last_stage = s.opt_text(5);
        read_tail(s, 6, t);
        return t;
      }));
  std::vector<RecoveryTask> out;
  out.reserve(ai.size() + queued.size() + operations.size());
  for (auto* part : {&ai, &queued, &operations})
    for (auto& t : *part) {
      finish(conn, t);
      out.push_back(std::move(t));
    }
  return out;
}

Result<RecoveryTask> queue_reply(db::Connection& conn, const std::string& job_id) {
  auto row = TRY(conn.query_optional(
      "SELECT project_id, clip_id, job_kind, state, stage, error_code, error_message, recovery_deferred, "
      "created_at_ms, updated_at_ms FROM render_queue WHERE job_id=?1",
      [&](db::Statement& s) {
        RecoveryTask t;
        t.id = job_id;
        t.project_id = s.text(0);
        t.clip_id = s.opt_text(1);
        t.kind = s.text(2);
        t.source = "queue";
        t.state = s.text(3);
        t.last_stage = s.opt_text(4);
        read_tail(s, 5, t);
        return t;
      },
      job_id));
  if (!row) return fail(AppError::not_found(job_id));
  finish(conn, *row);
  return std::move(*row);
}

RecoveryTask ai_reply(db::Connection& conn, const db::ai::AiJob& job, const std::string& id) {
  RecoveryTask t;
  t.id = id;
  t.project_id = job.project_id;
  t.clip_id = job.clip_id;
  t.kind = job.kind;
  t.state = job.state;
  t.source = "ai";
  t.reason_code = job.error_code;
  t.message = job.error_message;
  t.deferred = false;
  t.created_at_ms = job.created_at_ms;
  t.updated_at_ms = now_ms();
  finish(conn, t);
  return t;
}

RecoveryTask dismissed_reply(const std::string& id) {
  RecoveryTask t;
  t.id = id;
  t.operation_id = id;
  t.source = "dismissed";
  t.state = "dismissed";
  t.deferred = true;
  t.updated_at_ms = now_ms();
  return t;
}

}  // namespace tovra::recovery
