#include "mcp/checkpoint/checkpoint.hpp"

namespace tovra::mcp::checkpoint {

std::optional<Fingerprints> clip_fingerprints(db::Connection&, const std::string&) { return std::nullopt; }

void note_user_edits(db::Connection&, const std::string&, const std::optional<Fingerprints>&) {}

}  // namespace tovra::mcp::checkpoint
