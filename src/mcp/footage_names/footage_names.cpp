#include "mcp/footage_names/footage_names.hpp"

namespace tovra::mcp::footage_names {

Outcome settle_hash(const std::vector<analysis::Evidence>&, std::string_view) { return {}; }

}  // namespace tovra::mcp::footage_names
