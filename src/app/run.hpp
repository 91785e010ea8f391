// The process entry: command-line modes first, otherwise the desktop application.
#pragma once

#include <string>
#include <vector>

namespace tovra::app {

enum class Mode { ProfilePrepare, McpDiagnose, McpCheck, McpBridge, Desktop };

// Whole, case-sensitive matches, searched over every argument in this precedence:
// --profile-prepare, --mcp-diagnose, --mcp-check, --mcp.
Mode select_mode(const std::vector<std::string>& args);
// The argument after the first "--agent", or "unknown".
std::string agent_name(const std::vector<std::string>& args);

int run(int argc, char** argv);

}  // namespace tovra::app
