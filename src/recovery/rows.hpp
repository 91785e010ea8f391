// STAND-IN row helpers of the control database that recovery needs: AI job rows
// and render-queue rows. They follow the row helpers' own contracts and are to be
// replaced by `db::ai` and `db::control` once those land.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::recovery::rows {

struct AiJob {
  std::string job_id;
  std::string project_id;
  std::optional<std::string> clip_id;
  std::string kind;
  std::string state;
  std::string adapter;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  int64_t created_at_ms = 0;
};

// No row: not found "ai job <id>".
Result<AiJob> ai_get(db::Connection& conn, const std::string& job_id);
// The newest queued or running job of that project, clip (NULLs equal) and kind.
Result<std::optional<std::string>> ai_live_job(db::Connection& conn, const std::string& project_id,
                                               const std::optional<std::string>& clip_id, const std::string& kind);

struct RunInput {
  std::string prompt;
  nlohmann::json params;  // an empty object when the stored text is not JSON
  int64_t timeout_ms = 0;
};
Result<RunInput> ai_run_input(db::Connection& conn, const std::string& job_id);

struct NewAiJob {
  std::string project_id;
  std::string kind;
  std::string adapter;
  std::string prompt;
  std::optional<std::string> clip_id;
  nlohmann::json params;
  int64_t timeout_ms = 0;
};
// Inserts a queued job with a fresh version 4 UUID; returns the id.
Result<std::string> ai_create(db::Connection& conn, const NewAiJob& job);

struct QueueJob {
  std::string job_id;
  std::string project_id;
  std::string clip_id;
  std::string job_kind;
  std::string variant;
  std::string state;
};
// No row: not found "job <id>".
Result<QueueJob> queue_get(db::Connection& conn, const std::string& job_id);
// An interrupted row without a cancel request goes back to queued from the start.
Result<bool> queue_resume_interrupted(db::Connection& conn, const std::string& job_id);

}  // namespace tovra::recovery::rows
