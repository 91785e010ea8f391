#include "log.hpp"
#include "mcp/state.hpp"

namespace tovra::mcp::workflow {

Result<void> recover(const McpState&) {
  // Agents cannot start workflow runs in this build, so none can be left
  // half-done by a shutdown.
  log::warn_once("tovra::mcp::workflow", "workflow runs are not available yet");
  return {};
}

}  // namespace tovra::mcp::workflow
