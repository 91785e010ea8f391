// Where the clip graphic project reads its skill library: the resource
// folder's "agent-skills", filled once at start-up.
#pragma once

#include <filesystem>

#include "once_value.hpp"

namespace tovra::render::clip_overlay::project {
inline OnceValue<std::filesystem::path> LIBRARY;
}  // namespace tovra::render::clip_overlay::project
