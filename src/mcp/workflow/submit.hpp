// Recording a workflow tool call as a durable operation and starting it.
// The core of the submission: the guards that decide whether an agent may make
// the call are added by the tool layer in front of it.
#pragma once

#include <string>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// Records the call under its run and idempotency key (a fresh "auto-" key when
// none is given), starts its worker and returns the operation as polled. A key
// the run already used gives that operation back.
Result<json::Value> submit_as(const Host& host, const std::string& tool, json::Value arguments);

// The missing-argument refusal, with the hint for well-known keys.
AppError missing_arg(const std::string& key);

// The arguments with each patch member replacing the argument of its name.
Result<json::Value> corrected_retry_arguments(json::Value arguments, const json::Value* patch);

}  // namespace tovra::mcp::workflow
