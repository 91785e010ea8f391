// What the render recorded about a clip's rendered sound and scenes: a length
// note, per-scene check lines and damaged stretches of the master.
//
// STAND-IN until the rendered-audio checks land: nothing is recorded yet, so
// every reader gets none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"

namespace tovra::render::sound {

// Damaged ranges of the clip's rendered master, in milliseconds.
using Ranges = std::vector<std::pair<int64_t, int64_t>>;

inline std::optional<std::string> clip_length_note(db::Connection&, const std::string&) { return std::nullopt; }
// Check lines of the clip's rendered scenes, in recorded order, each starting with a code.
inline std::vector<std::string> clip_scene_checks(db::Connection&, const std::string&) { return {}; }
inline Ranges clip_damaged_output(db::Connection&, const std::string&) { return {}; }
std::string describe_output(const Ranges& ranges);

}  // namespace tovra::render::sound
