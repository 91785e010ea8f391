// Claiming a project for an AI owner, the permits that prove a hold, the one check
// every project-changing path makes, and release. Every function that takes `conn`
// runs on the control-database connection held by the caller; callers that change
// a project take the project's gate before the control-database lock.
//
// Calling order on the AI side: prepare (ask the user interface) -> lock the gate ->
// lock the control database -> claim (or permit) -> unlock the control database ->
// enter the permit on the working thread -> check_current before each change.
// On the user side: lock the gate -> lock the control database -> check_current.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "project_control/permit.hpp"
#include "project_control/record.hpp"

namespace tovra::project_control {

// Takes the project for the owner (kind "run" or "job"), or returns the owner's
// current permit when it already holds the project.
Result<Permit> claim(db::Connection& conn, const std::string& project_id, const std::string& owner_id,
                     const std::string& owner_kind);
// The current permit of an owner that claimed earlier.
Result<Permit> permit(db::Connection& conn, const std::string& project_id, const std::string& owner_id);
// Whether the holder of `permit` (or, without one, the user) may change the project now.
Result<void> check(db::Connection& conn, const std::string& project_id, const std::optional<Permit>& permit);
// `check` with the permit entered on the calling thread.
Result<void> check_current(db::Connection& conn, const std::string& project_id);
Result<void> release(db::Connection& conn, const std::string& project_id, const std::string& owner_id);
// Releases every project the owner holds; returns their ids. Not atomic.
Result<std::vector<std::string>> release_all_owned_by(db::Connection& conn, const std::string& owner_id);
// Whether a new owner may take the project from the record's state.
Result<void> admissible(db::Connection& conn, const Control& control);
// Whether the workflow run has a queued or running operation.
Result<bool> run_has_operations(db::Connection& conn, const std::string& run_id);
// Whether a worker of this process is working on any AI or render job of the project.
Result<bool> workers_active(db::Connection& conn, const std::string& project_id);

// Answers whether the AI job worker is running a job right now. The AI job engine
// installs it at start; until then no AI job counts as worked on.
void set_ai_worker_probe(std::function<bool(const std::string& job_id)> probe);

}  // namespace tovra::project_control
