#include "mcp/state.hpp"
#include "mcp/workflow/recover.hpp"

namespace tovra::mcp::workflow {

Result<void> recover(const McpState& state) { return recover(Host{state.control, state.sink, {}}); }

}  // namespace tovra::mcp::workflow
