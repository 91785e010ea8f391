#include "mcp/design_first/like_chat.hpp"

#include "env.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::design_first {

bool like_chat_value(const std::optional<std::string>& value) {
  return value && text::trim(*value) == "1";
}

bool mcp_like_chat() {
  static const bool on = like_chat_value(env::get("TOVRA_MCP_LIKE_CHAT"));
  return on;
}

}  // namespace tovra::mcp::design_first
