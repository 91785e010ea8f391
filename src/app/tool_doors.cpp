#include "app/tool_doors.hpp"

#include <memory>

#include "mcp/delegate/tools.hpp"
#include "mcp/project_tools/tools.hpp"
#include "mcp/skills/tools.hpp"
#include "mcp/workflow/tools.hpp"

namespace tovra::app {

void register_mcp_tools(mcp::dispatch::Registry& registry) {
  mcp::project_tools::register_tools(registry);
  mcp::delegate::register_tools(registry);
  mcp::skills::register_tools(registry);
  mcp::workflow::register_tools(registry);
}

void install_mcp_tools() {
  auto registry = std::make_shared<mcp::dispatch::Registry>();
  register_mcp_tools(*registry);
  mcp::dispatch::install(std::move(registry));
}

}  // namespace tovra::app
