// Whether a clip's last render still matches its storyboard and audio settings.
// Until a render records what it was made from, the answer is always
// "unknown".
#pragma once

#include <string>

#include "db/sqlite.hpp"

namespace tovra::render::spec {

inline std::string render_freshness(db::Connection&, const std::string& /*clip_id*/) { return "unknown"; }

}  // namespace tovra::render::spec
