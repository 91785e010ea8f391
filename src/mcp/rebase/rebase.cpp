#include "mcp/rebase/rebase.hpp"

namespace tovra::mcp::rebase {

void remember(const McpState&, const json::Value&) {}

}  // namespace tovra::mcp::rebase
