// The five actions the user can take on a recovery task: "resume" carries the work
// on, "fix" answers the task unchanged, "later" defers the prompt, "dismiss" never
// shows it again, "cancel" cancels an interrupted render or export job.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"
#include "db/control_db.hpp"
#include "recovery/task.hpp"

namespace tovra::recovery {

// How a stored AI job input becomes a job again; supplied by the AI job engine.
struct JobSpecs {
  // Reads stored parameters back as a job request; a failure carries the reader's message.
  std::function<std::expected<nlohmann::json, std::string>(const nlohmann::json& params)> read;
  // The job's full prompt from its id and request.
  std::function<std::string(const std::string& job_id, const nlohmann::json& spec)> build;
};

// What the actions need of the running application.
struct ActionHost {
  db::ControlDb& control;
  std::function<void()> wake_ai_worker;
  std::function<void()> wake_queue_worker;
  // The user's cancel of a queue job (takes the control lock itself).
  std::function<Result<void>(const std::string& job_id)> cancel_queue_job;
  JobSpecs specs;
};

Result<RecoveryTask> recovery_action(const ActionHost& host, const std::string& id, const std::string& action);

// Makes a new AI job from an interrupted one's stored input, or returns the live
// job of the same project, clip and kind; returns the id that carries the work.
Result<std::string> retry_ai(db::Connection& conn, const std::string& job_id, const JobSpecs& specs);

}  // namespace tovra::recovery
