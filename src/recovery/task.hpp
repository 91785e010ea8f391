// One piece of work a restart cut short, as the user interface's recovery dialog
// receives it, and the list built from AI jobs, render-queue jobs and recovery
// operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/ai_jobs.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::recovery {

struct RecoveryTask {
  std::string id;
  std::string operation_id;
  std::string project_id;
  std::optional<std::string> project_name;
  std::optional<std::string> clip_id;
  std::optional<std::string> clip_name;
  std::string kind;
  std::string source;  // "ai", "queue", "operation" or "dismissed"
  std::string state;
  std::optional<std::string> last_stage;
  int64_t completed_count = 0;
  int64_t remaining_count = 0;
  std::optional<std::string> reason_code;
  std::optional<std::string> message;
  std::optional<std::string> target_step;
  bool deferred = false;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;

  nlohmann::ordered_json to_json() const;
};

nlohmann::ordered_json to_json(const std::vector<RecoveryTask>& tasks);

// The step of the user interface a kind belongs to (exact comparison).
std::optional<std::string> target_step(const std::string& kind);
// The project's cached display name; none when unknown, empty or unreadable.
std::optional<std::string> project_name(db::Connection& conn, const std::string& project_id);

// AI jobs cut by a restart, interrupted queue jobs, then failed or interrupted
// operations; dismissed, refused and superseded work left out.
Result<std::vector<RecoveryTask>> list(db::Connection& conn);
// The task of a render-queue row with its real state; no row: not found (the id).
Result<RecoveryTask> queue_reply(db::Connection& conn, const std::string& job_id);
RecoveryTask ai_reply(db::Connection& conn, const db::ai::AiJob& job, const std::string& id);
// The answer that stands for a task that is gone.
RecoveryTask dismissed_reply(const std::string& id);

}  // namespace tovra::recovery
