// Large JPEG pictures of a reply re-encoded smaller for the in-app agents.
// Nothing is re-encoded yet.
#pragma once

#include <string>

#include "json/value.hpp"

namespace tovra::mcp::transport_jpeg {

void shrink(const std::string& tool, json::Value& reply);

}  // namespace tovra::mcp::transport_jpeg
