// The design-first step: which calls get it (the in-app chat's model, outside
// agents working under a run or job) and its deliveries into replies. Who
// gets it is decided; nothing is delivered yet.
#pragma once

#include <optional>
#include <string>

#include "agent_chat/session.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::design_first {

using Session = std::optional<agent_chat::session::AgentSession>;

// The call is made by the in-app chat's model: a chat-agent session whose
// params carry `tovra_model_call` true inside `_meta`.
bool for_chat(const Session& session, const json::Value& params);
// Whether the model gets drafting help for card words.
bool helped(const std::string& model);
// The call comes from an outside agent (no session) working under a run or job.
bool for_external(const Session& session, const json::Value& args);

void deliver(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply,
             const std::string& model);
void deliver_external(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply);
void deliver_beats(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply,
                   const std::optional<std::string>& model);

}  // namespace tovra::mcp::design_first
