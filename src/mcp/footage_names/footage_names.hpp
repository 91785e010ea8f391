// A file name or hash prefix sent where a source hash belongs, resolved to the
// analysed source's full hash. Nothing is resolved yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/evidence.hpp"

namespace tovra::mcp::footage_names {

struct Resolved {
  std::string hash;
  std::string note;  // "source_hash {value} is the file name of {file}; its hash was used"
};
struct Outcome {
  std::optional<Resolved> resolved;
  std::optional<std::string> refusal;  // "SOURCE_AMBIGUOUS: {detail}."
};

Outcome settle_hash(const std::vector<analysis::Evidence>& records, std::string_view value);

}  // namespace tovra::mcp::footage_names
