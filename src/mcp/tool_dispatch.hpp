// The dispatcher: where a tool name becomes a call of the tool's own code.
// It applies the caller checks, answers the rows of the registry in table
// order, runs writing tools through the per-project write gate and finishes
// their results. Every refusal and every tool failure is a tool result; the
// only JSON-RPC errors are the unknown tool and an unreadable native job.
#pragma once

#include "mcp/tool_registry.hpp"

namespace tovra::mcp {

ToolOutcome call_tool_inner(const dispatch::Registry& registry, const McpState& state, const json::Value& params,
                            const dispatch::Session& session, dispatch::CallNotes& notes);

// The caller's identity that the evidence tools keep their state under: the
// chat id, and for helpers of the source-edit evidence the helper's own job
// (":motion:", ":graphics:") or, for delegates, ":" and the delegate id.
std::optional<std::string> caller_key(const dispatch::Session& session, bool source_edit);

// The tools a native job may call when its kind has no list of its own.
const std::vector<std::string>& default_native_job_tools();

}  // namespace tovra::mcp
