// Recipe cards handed to a run with its first suitable reply. No cards are
// chosen yet; the reply's data is read as the cards would read it.
#pragma once

#include <optional>
#include <string>

#include "agent_chat/session.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::recipe_cards {

using Session = std::optional<agent_chat::session::AgentSession>;

void deliver_early(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply,
                   const Session& session);

// The reply's structured data: its `structuredContent` object, else the JSON
// object its first text item holds; nothing otherwise.
std::optional<json::Value> reply_data(const json::Value& reply);

}  // namespace tovra::mcp::recipe_cards
