// Waiting for the render-queue jobs an operation's output names, and listing the
// files completed jobs made.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

inline constexpr const char* kQueuedNote =
    "Queued. Poll get_operation(operation_id) until succeeded for the real result; get_queue only lists renders still "
    "queued or running, so a finished render is no longer in it.";

// Stores the output in the operation, then waits until the jobs it names end.
Result<json::Value> wait_for_jobs(const Host& host, const std::string& run_id, const std::string& tool,
                                  const json::Value& request, json::Value output);

// The files completed jobs made, in the order of the ids. Every job must be
// completed with a non-empty file. Creates no folder and no database; the files
// are checked after the lock is let go.
Result<std::vector<std::string>> job_artifacts(db::ControlDb& control, const std::vector<std::string>& job_ids);
// As `job_artifacts`, skipping jobs that are gone, unfinished or without a file.
std::vector<std::string> existing_artifacts(db::ControlDb& control, const std::vector<std::string>& job_ids);

// The pauses of the wait (tests shorten them).
struct WaitTiming {
  std::chrono::milliseconds cycle{1000};
  std::chrono::milliseconds cancel_cycle{100};
  std::chrono::milliseconds export_order{200};
};
void set_wait_timing(WaitTiming timing);
WaitTiming wait_timing();

}  // namespace tovra::mcp::workflow
