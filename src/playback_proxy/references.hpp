// Which proxy keys a project's storyboard still cites, so the rest can be swept.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::playback_proxy {

// Keys of every scene's source (and of parked scenes, when that table exists):
// the hash form and the path form both, so a proxy made under either survives.
Result<std::set<std::string>> referenced_keys(db::Connection& project_db, const std::filesystem::path& footage);

}  // namespace tovra::playback_proxy
