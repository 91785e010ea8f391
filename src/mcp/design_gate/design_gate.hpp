// The design gate: design steps a call must have made before it may go on.
// It refuses nothing yet and records nothing.
#pragma once

#include <optional>
#include <string>

#include "agent_chat/session.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::design_gate {

using Session = std::optional<agent_chat::session::AgentSession>;

// A complete refusal reply, or nothing.
std::optional<json::Value> check(const McpState& state, const Session& session, const std::string& tool,
                                 const json::Value& args);
// The params without `design_skip_reason` when it was present, else nothing.
std::optional<json::Value> strip_skip(const json::Value& params);
// Records the design step the call made; may add to the reply.
void after_call(const McpState& state, const Session& session, const std::string& tool, const json::Value& args,
                json::Value& reply);

}  // namespace tovra::mcp::design_gate
