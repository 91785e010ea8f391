// Reading a project's whole bundle from its project database. The load only
// reads (SELECT statements and looks at the footage folder), holds no lock
// and opens no transaction: a caller that needs one snapshot runs it inside
// its own transaction, as the save does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bundle/project_bundle.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"
#include "models/queue_job.hpp"

namespace tovra::bundle {

// Every key but `queue`, which stays empty; clip rows carry their stored
// status and progress. No project row: not found, "project <id>".
Result<ProjectBundle> load(db::Connection& conn, const std::string& project_id);

// The stored brief check as any JSON value; absent when the table does not
// exist yet, there is no row, or the text is not JSON. Never fails.
std::optional<json::Any> load_brief_check(db::Connection& conn, const std::string& project_id);

// Shows a board clip's live master render (running or queued, no variant) as
// its status and percent; clips without one keep their stored values.
void overlay_live_renders(ProjectBundle& bundle, const std::vector<models::QueueJob>& jobs);

}  // namespace tovra::bundle
