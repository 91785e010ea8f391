#include "recovery/task.hpp"

#include <array>
#include <map>
#include <string_view>

#include "json/enum_names.hpp"
#include "models/json_fields.hpp"
#include "time.hpp"

namespace tovra::recovery {
namespace {

// Where a recorded operation stands; stored by its wire name.
enum class OperationState { Running, Completed, Failed, Interrupted, Canceled };

}  // namespace
}  // namespace tovra::recovery

template <>
struct tovra::json::EnumNames<tovra::recovery::OperationState> {
  static constexpr std::array<std::string_view, 5> names{"running", "completed", "failed", "interrupted", "canceled"};
};

namespace tovra::recovery {
namespace {

// Reads a task from the eleven columns its three sources share, in this order:
// id, project_id, clip_id, kind, state, last stage, error_code, error_message,
// recovery_deferred, created_at_ms, updated_at_ms.
RecoveryTask read_task(db::Statement& s, const char* source) {
  RecoveryTask t;
  t.id = s.text(0);
  t.project_id = s.text(1);
  t.clip_id = s.opt_text(2);
  t.kind = s.text(3);
  t.source = source;
  t.state = s.text(4);
  t.last_stage = s.opt_text(5);
  t.reason_code = s.opt_text(6);
  t.message = s.opt_text(7);
  t.deferred = s.int64(8) != 0;
  t.created_at_ms = s.int64(9);
  t.updated_at_ms = s.int64(10);
  return t;
}

RecoveryTask read_queue_task(db::Statement& s) { return read_task(s, "queue"); }

constexpr const char* kQueueTask =
    "SELECT job_id, project_id, clip_id, job_kind, state, stage, error_code, error_message, recovery_deferred, "
    "created_at_ms, updated_at_ms FROM render_queue ";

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
  j["projectName"] = models::optional_value(project_name);
  j["clipId"] = models::optional_value(clip_id);
  j["clipName"] = models::optional_value(clip_name);
  j["kind"] = kind;
  j["source"] = source;
  j["state"] = state;
  j["lastStage"] = models::optional_value(last_stage);
  j["completedCount"] = completed_count;
  j["remainingCount"] = remaining_count;
  j["reasonCode"] = models::optional_value(reason_code);
  j["message"] = models::optional_value(message);
  j["targetStep"] = models::optional_value(target_step);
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
      "SELECT job_id, project_id, clip_id, kind, state, NULL, error_code, error_message, recovery_deferred, "
      "created_at_ms, updated_at_ms FROM ai_jobs old WHERE project_id<>'' AND error_code='APP_RESTARTED' AND "
      "recovery_dismissed=0 AND NOT EXISTS (SELECT 1 FROM ai_jobs newer WHERE newer.job_seq>old.job_seq AND "
      "newer.project_id=old.project_id AND newer.kind=old.kind AND newer.clip_id IS old.clip_id) ORDER BY job_seq",
      [](db::Statement& s) { return read_task(s, "ai"); }));
  auto queued = TRY(conn.query_all(
      std::string(kQueueTask) + "WHERE state='interrupted' AND recovery_dismissed=0 ORDER BY queue_seq",
      read_queue_task));
  auto operations = TRY(conn.query_all(
      "SELECT operation_id,project_id,clip_id,kind,state,last_stage,error_code,error_message,recovery_deferred,"
      "created_at_ms,updated_at_ms FROM recovery_operations old WHERE state IN ('failed','interrupted') AND "
      "coalesce(error_code,'')<>'REFUSED' AND recovery_dismissed=0 AND NOT EXISTS (SELECT 1 FROM "
      "recovery_operations newer WHERE newer.rowid>old.rowid AND coalesce(newer.error_code,'')<>'REFUSED' AND "
      "newer.project_id=old.project_id AND newer.kind=old.kind AND (newer.clip_id IS old.clip_id OR "
      "(newer.clip_id IS NULL AND old.clip_id IS NULL))) ORDER BY created_at_ms",
      [](db::Statement& s) { return read_task(s, "operation"); }));
  for (auto& t : ai) t.state = "recoverable";
  for (auto& t : queued) t.state = "recoverable";
  for (auto& t : operations)
    if (json::enum_named<OperationState>(t.state) == OperationState::Interrupted) t.state = "needs_user_action";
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
  auto row = TRY(conn.query_optional(std::string(kQueueTask) + "WHERE job_id=?1", read_queue_task, job_id));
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
