// How a tool's value is written as the text an agent reads. Compact JSON for
// every tool; tools that want a fixed key order or a summary of their own add
// their case here.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tovra::mcp::reply_order {

std::string text_for(std::string_view tool, const json::Value& value);

}  // namespace tovra::mcp::reply_order
