// The shared state of the MCP server: what every tool call needs.
#pragma once

#include <string>

#include "db/control_db.hpp"
#include "error.hpp"
#include "events.hpp"
#include "version.hpp"

namespace tovra::mcp {

struct McpState {
  db::SharedControl control;
  std::string token;
  std::string version = std::string(kVersion);
  events::SharedSink sink;
};

namespace workflow {
// Recovers workflow runs and operations cut short by the last shutdown.
Result<void> recover(const McpState& state);
}  // namespace workflow

}  // namespace tovra::mcp
