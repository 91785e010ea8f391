// The last stage of the dispatcher: writing tools need a project owner (a live
// workflow run or AI job) and run one at a time per project; every tool of the
// shared tail gets its result finished the same way.
#pragma once

#include "mcp/tool_registry.hpp"

namespace tovra::mcp::write_gate {

inline constexpr const char* kJobNotActive =
    "JOB_NOT_ACTIVE: job is not running; start a fresh job after checking current project ownership";
inline constexpr const char* kControlRequired =
    "PROJECT_CONTROL_REQUIRED: supply run_id (external workflow, with expected_revision) or job_id (native Tovra "
    "job); start/open a workflow before pushing content. run_id is accepted even if an older tool list does not show "
    "it";
inline constexpr const char* kWorkflowNotActive =
    "WORKFLOW_NOT_ACTIVE: this run is terminal or belongs to another project; start a fresh run and open the target "
    "project. No user action in Tovra is needed";

// The arguments the workflow push guard sees: an empty object when, without a
// run, the call's job is of the project and of the kind that owns that push
// (a "gen_concepts" job's push_concepts); else the call's arguments.
json::Value guard_args(const McpState& state, const std::string& tool, const json::Value& args);

// The tail rows of the registry for `call`, with the gate around writing tools.
ToolOutcome run_tail(const dispatch::Registry& registry, dispatch::Call& call);

}  // namespace tovra::mcp::write_gate
