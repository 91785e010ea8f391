#include "mcp/look_pack/look_pack.hpp"

namespace tovra::mcp::look_pack {

void deliver(const McpState&, const std::string&, const json::Value&, json::Value&, const Session&, bool, bool,
             bool) {}
void log_outcomes(const McpState&, const std::string&, const json::Value&, const json::Value&) {}

}  // namespace tovra::mcp::look_pack

namespace tovra::mcp::look_pack_head {

void after_tool(const McpState&, const std::string&, const json::Value&, json::Value&) {}

}  // namespace tovra::mcp::look_pack_head

namespace tovra::mcp::look_pack_swap {

bool asked(const json::Value&) { return false; }
Result<Swap> prepare(const McpState&, const json::Value&) { return Swap{}; }
Result<json::Value> apply(const McpState&, Swap&, const json::Value&) {
  return fail(AppError::invalid("no look-pack template to lay on the scene"));
}

}  // namespace tovra::mcp::look_pack_swap
