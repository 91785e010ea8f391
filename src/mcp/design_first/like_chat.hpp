// The switch that gives outside MCP clients the chat's treatment: the file
// tools at the end of their toolset and the chat's design-first steps.
#pragma once

#include <optional>
#include <string>

namespace tovra::mcp::design_first {

// TOVRA_MCP_LIKE_CHAT trimmed is exactly "1"; read once per process.
bool mcp_like_chat();

// The rule itself, for a value read from the environment.
bool like_chat_value(const std::optional<std::string>& value);

}  // namespace tovra::mcp::design_first
