// The clip checkpoints the agent's tools restore from. The user's saves tell
// them which clips changed; until checkpoints land, nothing is kept.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace tovra::mcp::checkpoint {

// Clip id -> the fingerprint of its storyboard.
using Fingerprints = std::map<std::string, std::string>;

// The fingerprints of the project's clips before a save; none when they
// cannot be had.
std::optional<Fingerprints> clip_fingerprints(db::Connection& conn, const std::string& project_id);

// Records that the user changed the clips whose fingerprints moved; reports nothing.
void note_user_edits(db::Connection& conn, const std::string& project_id, const std::optional<Fingerprints>& before);

}  // namespace tovra::mcp::checkpoint
