// The application's own IPC commands: update state and retry, helper-program
// status, the open-source notice and the AI-job readers. Each entry decodes its
// arguments here; the work itself is a handler the set-up hands in, so the
// subsystems behind them can be built without touching the table.
#pragma once

#include <functional>
#include <string>

#include "ipc/command_table.hpp"

namespace tovra::ipc {

struct AppCommandHandlers {
  std::function<Result<JsonText>()> app_update_state;    // synchronous
  std::function<Result<JsonText>()> retry_app_update;    // asynchronous
  std::function<Result<JsonText>()> tools_status;        // synchronous
  std::function<Result<JsonText>()> open_source_notice;  // synchronous
  std::function<Result<JsonText>(const std::string& job_id)> ai_job;          // synchronous
  std::function<Result<JsonText>(const std::string& project_id)> ai_jobs;     // synchronous
};

// Adds the commands to `table`. A command whose handler is not given yet answers
// a coded NOT_AVAILABLE error (and logs that once) instead of pretending to work.
void register_app_commands(CommandTable& table, AppCommandHandlers handlers);

}  // namespace tovra::ipc
