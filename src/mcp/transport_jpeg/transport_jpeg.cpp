#include "mcp/transport_jpeg/transport_jpeg.hpp"

namespace tovra::mcp::transport_jpeg {

void shrink(const std::string&, json::Value&) {}

}  // namespace tovra::mcp::transport_jpeg
