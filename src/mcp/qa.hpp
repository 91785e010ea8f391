// Test mode switches, read from the environment.
#pragma once

#include <filesystem>

#include "once_value.hpp"

namespace tovra::mcp::qa {
// TOVRA_QA, read on every call.
bool enabled_from_env();
// Filled once at start-up: turns the test tools on.
extern OnceValue<bool> TOOLS_ON;
}  // namespace tovra::mcp::qa

namespace tovra::mcp {
// The data folder, under which the MCP activity record is kept.
extern OnceValue<std::filesystem::path> ACTIVITY_DIR;
}  // namespace tovra::mcp

namespace tovra::agent_chat::ok_card {
// TOVRA_QA_AUTO_APPROVE, read on every call.
bool auto_approve_from_env();
extern OnceValue<bool> AUTO_APPROVE;
}  // namespace tovra::agent_chat::ok_card
