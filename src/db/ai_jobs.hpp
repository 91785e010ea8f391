// The lifecycle of AI jobs (errands given to an AI agent) in the control database.
// Every function takes the control connection; the caller holds its lock.
// Each statement stands alone: no function opens a transaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "json/enum_names.hpp"

namespace tovra::db::ai {

// Where an AI job is; stored and sent by its wire name.
enum class AiJobState { Queued, Running, Done, Failed, Canceled, Timeout };

}  // namespace tovra::db::ai

template <>
struct tovra::json::EnumNames<tovra::db::ai::AiJobState> {
  static constexpr std::array<std::string_view, 6> names{"queued", "running", "done", "failed", "canceled", "timeout"};
};

namespace tovra::db::ai {

// The state a stored text names exactly; none for any other text.
inline std::optional<AiJobState> ai_job_state(std::string_view text) { return json::enum_named<AiJobState>(text); }
inline std::string_view wire_name(AiJobState state) { return json::enum_name(state); }

struct AiJob {
  std::string job_id;
  std::string project_id;  // '' for a machine-level errand
  std::optional<std::string> clip_id;
  std::string kind;
  std::string state;  // an AiJobState's wire name, as stored
  std::string adapter;
  std::optional<std::string> model;
  std::optional<std::string> result_text;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::string> log_path;
  int64_t attempt_count = 0;
  int64_t created_at_ms = 0;
  std::optional<int64_t> started_at_ms;
  std::optional<int64_t> finished_at_ms;
  std::optional<int64_t> delivered_at_ms;
  int64_t delivery_count = 0;

  // camelCase keys in field order; absent values are null.
  nlohmann::ordered_json to_json() const;
};

struct NewJob {
  std::string project_id;
  std::optional<std::string> clip_id;
  std::string kind;
  std::string adapter;
  std::string prompt;
  nlohmann::json params = nlohmann::json::object();
  int64_t timeout_ms = 600000;
};

struct RunInput {
  std::string prompt;
  nlohmann::json params;
  int64_t timeout_ms = 0;
};

enum class CancelOutcome { Canceled, Stopping, NotLive };

// Maps a row of the 17 job columns, by position.
Result<AiJob> row(Statement& s);

Result<std::string> create(Connection& conn, const NewJob& job);
Result<AiJob> get(Connection& conn, const std::string& job_id);
// The project's jobs and every machine-level job, oldest first.
Result<std::vector<AiJob>> list_for_project(Connection& conn, const std::string& project_id);
Result<std::optional<std::string>> live_job(Connection& conn, const std::string& project_id,
                                            const std::optional<std::string>& clip_id, const std::string& kind);
Result<int64_t> running_count(Connection& conn);
// At most one AI job runs at a time on this computer.
Result<std::optional<std::string>> claim_next(Connection& conn, const std::string& lease_owner);
Result<bool> claim_specific(Connection& conn, const std::string& job_id, const std::string& lease_owner);
Result<RunInput> run_input(Connection& conn, const std::string& job_id);
Result<void> set_log_path(Connection& conn, const std::string& job_id, const std::string& log_path);
Result<bool> finish_ok(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                       const std::string& result_text, const std::optional<std::string>& model);
Result<bool> finish_err(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                        AiJobState end_state, const std::string& error_code, const std::string& error_message,
                        const std::optional<std::string>& model);
Result<CancelOutcome> request_cancel(Connection& conn, const std::string& job_id);
bool cancel_requested(Connection& conn, const std::string& job_id);
bool was_delivered(Connection& conn, const std::string& job_id);
Result<void> mark_delivered(Connection& conn, const std::string& job_id, const std::string& summary);
Result<void> check_deliverable(Connection& conn, const std::string& job_id, const std::string& project_id,
                               const std::optional<std::string>& clip_id);
// Ends the jobs the last shutdown cut short; answers how many failed because of it.
Result<int64_t> reset_running_on_startup(Connection& conn);

}  // namespace tovra::db::ai
