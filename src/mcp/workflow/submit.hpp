// Recording a workflow tool call as a durable operation and starting it.
// The core of the submission: the guards that decide whether an agent may make
// the call are added by the tool layer in front of it.
#pragma once

#include <string>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// Records the call under its run and idempotency key (a fresh "auto-" key when
// none is given), starts its worker and returns the operation as polled. A key
// the run already used gives that operation's record back for the same
// request and is refused for another. An ended run, or one being cancelled,
// takes no more work; the first project a run works on must lie in its roots.
Result<json::Value> submit_as(const Host& host, const std::string& tool, json::Value arguments);

// Whether the project's footage folder lies inside one of the run's allowed
// roots (a run without usable roots: no).
Result<bool> roots_hold_project(const Locked& lock, const json::Value& run, const std::string& project_id);

// The missing-argument refusal, with the hint for well-known keys.
AppError missing_arg(const std::string& key);

// The arguments with each patch member replacing the argument of its name.
Result<json::Value> corrected_retry_arguments(json::Value arguments, const json::Value* patch);

}  // namespace tovra::mcp::workflow
