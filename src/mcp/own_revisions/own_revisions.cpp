#include "mcp/own_revisions/own_revisions.hpp"

namespace tovra::mcp::own_revisions {

std::optional<std::string> settle(const McpState&, const Session&, json::Value&) { return std::nullopt; }
std::optional<std::string> call_run(const McpState&, const Session&, const json::Value&) { return std::nullopt; }
Token before(const McpState&, const std::optional<std::string>& run_id) { return Token{run_id, {}, {}}; }
void after(const McpState&, const Token&) {}

}  // namespace tovra::mcp::own_revisions
