// Look packs around a tool call: their layouts delivered after a push, their
// outcomes recorded, a presenter's head checked on cut-out layouts, and a
// look-pack template swapped in by set_scene_graphic. No look pack exists yet:
// nothing is delivered, recorded or asked for.
#pragma once

#include <any>
#include <optional>
#include <string>

#include "agent_chat/session.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::look_pack {

using Session = std::optional<agent_chat::session::AgentSession>;

// Delivers the clip's look-pack layouts into the reply (once per run and clip).
// `chat_picks`, `chat_unhelped` and `layouts` choose the form of the delivery.
void deliver(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply,
             const Session& session, bool chat_picks, bool chat_unhelped, bool layouts);
void log_outcomes(const McpState& state, const std::string& tool, const json::Value& args, const json::Value& reply);

}  // namespace tovra::mcp::look_pack

namespace tovra::mcp::look_pack_head {

void after_tool(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply);

}  // namespace tovra::mcp::look_pack_head

namespace tovra::mcp::look_pack_swap {

// A prepared template swap, held until the tool runs.
using Swap = std::any;

bool asked(const json::Value& args);
Result<Swap> prepare(const McpState& state, const json::Value& args);
Result<json::Value> apply(const McpState& state, Swap& swap, const json::Value& args);

}  // namespace tovra::mcp::look_pack_swap
