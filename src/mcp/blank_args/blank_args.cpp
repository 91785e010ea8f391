#include "mcp/blank_args/blank_args.hpp"

namespace tovra::mcp::blank_args {

std::optional<Normalized> normalize_params(const json::Value&) { return std::nullopt; }

}  // namespace tovra::mcp::blank_args
