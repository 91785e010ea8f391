#include "mcp/proof/proof.hpp"

namespace tovra::mcp::proof {

std::optional<json::Value> before(const McpState&, const std::string&, const json::Value&) { return std::nullopt; }
void after(const McpState&, const std::string&, const json::Value&, const std::optional<json::Value>&,
           json::Value&) {}

}  // namespace tovra::mcp::proof
