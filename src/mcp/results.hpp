// The two envelopes of every MCP answer: the tool result of a "tools/call"
// (a tool's success, or its failure in its own terms) and the JSON-RPC error
// reply (a message that cannot be processed at all). Both are generic JSON
// values, so their keys are written in ascending byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tovra::mcp {

// The tool result of a successful call: the value as text (first content
// item), the pictures a tool put under "_reply_image_jpeg" and
// "_reply_image2_jpeg" as image items after it, `isError` false, and
// `structuredContent` for object values (never for get_project_state or get_job).
json::Value success_result(std::string_view tool, json::Value value);

// {"content":[{"text":…,"type":"text"}],"isError":true}: the failure result the
// chain and the dispatcher build, with the text unchanged.
json::Value error_result(std::string_view text);

// {"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"}.
json::Value jsonrpc_error(json::Value id, int64_t code, std::string_view message);

}  // namespace tovra::mcp
