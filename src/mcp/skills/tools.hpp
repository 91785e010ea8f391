#pragma once

#include <string_view>

#include "mcp/skills/library.hpp"
#include "mcp/state.hpp"
#include "mcp/tool_registry.hpp"

namespace tovra::mcp::skills {

// The skill library folder: the application's resource folder + "agent-skills"
// (not checked for existence), or why it cannot be named.
Root root(const McpState& state);

// list_tovra_skills or read_tovra_skill for this caller, as a finished tool result.
json::Value call(const McpState& state, std::string_view name, const json::Value& args, Caller caller);

// list_tovra_skills and read_tovra_skill: their definitions and dispatch rows.
void register_tools(dispatch::Registry& registry);

}  // namespace tovra::mcp::skills
