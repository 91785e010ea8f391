#include "mcp/recut/follow.hpp"

namespace tovra::mcp::recut {

Inferred infer(const McpState&, const std::string&, json::Value&) { return {}; }
void remember_opened(const McpState&, const std::string&) {}
void after_call(const McpState&, const std::string&, const json::Value&, json::Value&) {}

}  // namespace tovra::mcp::recut
