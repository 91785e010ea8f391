// Getting back on track after a restart: settling what the last run of the
// application left open, retrying an ended operation, and following retries.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

inline constexpr const char* kOperationRestarted =
    "Application restarted during operation; inspect queue artifacts before retrying";
inline constexpr const char* kRunRestarted = "Application restarted; inspect persisted operations and render queue";
inline constexpr const char* kCancelRestarted = "Application restarted while stopping; retry cancellation";

// Runs once at start-up, holding the control database throughout.
Result<void> recover(const Host& host);

// The retry_operation tool: a new operation linked by `retryOf`, or the old one
// adopting its completed render jobs.
Result<json::Value> retry(const Host& host, const json::Value& arguments);

// Whether a retry of the operation (or of one of its retries) succeeded.
bool retry_resolved(const std::vector<json::Value>& operations, const json::Value& operation_id,
                    std::set<std::string>& visited);

// The failed operations an agent says it worked around at finish.
Result<std::set<std::string>> recovered_operations(const json::Value& arguments,
                                                   const std::vector<json::Value>& operations);

}  // namespace tovra::mcp::workflow
