// Holds that outlived their reasons: runs that ended or went quiet, jobs with no
// work left, projects whose database is gone; and the note that tells an agent
// about render jobs a restart left interrupted. All run on the held control
// connection and take no project gate: they change only the control row, which
// every change re-reads under its gate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::project_control {

// Whether the project still has AI, render or recovery work, or an active worker.
Result<bool> pending(db::Connection& conn, const std::string& project_id);
// Releases stale run holds, then idle job and queue holds.
Result<void> reconcile_native(db::Connection& conn);
// Releases the holds of runs that ended or went quiet; `startup` also releases
// runs of unregistered projects and idle runs however recently updated.
Result<std::vector<std::string>> release_stale_runs(db::Connection& conn, bool startup);
// The user's way out for a project an AI holds but that can no longer be opened.
Result<bool> release_unopenable(db::Connection& conn, const std::string& project_id);
// Sentences about interrupted render jobs of the project, for the run's reply.
Result<std::optional<std::string>> interrupted_note(db::Connection& conn, const std::string& project_id,
                                                    const std::string& current_run_id);

}  // namespace tovra::project_control
