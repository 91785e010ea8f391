// Runs that belong to the in-app chat: whether a run is live, the runs of a
// chat, a paused run taken up by the chat's next task, and a task's run ended
// when the task closes.
#pragma once

#include <string>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// queued, running or waiting_for_input, not ended, not asked to stop.
bool run_is_live(const json::Value& run);
// The run record, read under the control database lock.
Result<json::Value> preview_run(const Host& host, const std::string& run_id);

// The chat's runs, newest start first; empty when they cannot be listed.
std::vector<std::string> chat_runs_of(const Locked& lock, const std::string& chat_id);
// The runs of the run's chat (the run alone when it has none); never fails.
std::vector<std::string> chat_run_ids(const Locked& lock, const std::string& run_id);

// Binds the run of the chat's latest task, closed as paused, to the new task.
Result<bool> adopt_paused_run(const Locked& lock, const std::string& chat_id, const std::string& task_id,
                              const std::string& run_id);

// Ends a closed task's run with a cancel_run that keeps its queue jobs.
void end_task_run(const Host& host, const std::string& run_id);

}  // namespace tovra::mcp::workflow
