#include "mcp/push/normalize.hpp"

namespace tovra::mcp::push {

json::Value normalize_args(const McpState&, const std::string&, json::Value args) { return args; }

}  // namespace tovra::mcp::push
