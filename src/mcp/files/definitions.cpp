#include "mcp/files/definitions.hpp"

namespace tovra::mcp::files {

json::Value definitions() { return json::Value::array(); }

}  // namespace tovra::mcp::files
