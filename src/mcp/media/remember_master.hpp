// The master file a queued render will write, kept so the clip media tools
// can find a clip's current master. Nothing is kept until those tools land.
#pragma once

#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::mcp::media {

Result<void> remember_master(db::Connection& project, const std::string& project_id, const std::string& clip_id,
                             const std::string& job_id);

}  // namespace tovra::mcp::media
