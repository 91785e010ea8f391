#include "mcp/design_gate/design_gate.hpp"

namespace tovra::mcp::design_gate {

std::optional<json::Value> check(const McpState&, const Session&, const std::string&, const json::Value&) {
  return std::nullopt;
}
std::optional<json::Value> strip_skip(const json::Value&) { return std::nullopt; }
void after_call(const McpState&, const Session&, const std::string&, const json::Value&, json::Value&) {}

}  // namespace tovra::mcp::design_gate
