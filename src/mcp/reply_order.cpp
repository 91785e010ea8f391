#include "mcp/reply_order.hpp"

#include "json/write.hpp"

namespace tovra::mcp::reply_order {

std::string text_for(std::string_view, const json::Value& value) { return json::compact(value); }

}  // namespace tovra::mcp::reply_order
