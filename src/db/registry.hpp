// The project registry of the control database: where this machine's projects are.
// Every function takes the control connection; the caller holds its lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "models/project_summary.hpp"

namespace tovra::db::control {

// Reads a row of the ten registry columns in summary order; cover information stays empty.
models::ProjectSummary read_summary(Statement& s);

Result<std::optional<models::ProjectSummary>> registry_get(Connection& conn, const std::string& project_id);
// Most recently opened first; never-opened projects last.
Result<std::vector<models::ProjectSummary>> registry_list(Connection& conn);
Result<void> registry_upsert(Connection& conn, const std::string& project_id, const std::string& project_db_path,
                             const std::string& footage_folder, const std::string& display_name);
Result<void> registry_relink(Connection& conn, const std::string& project_id, const std::string& project_db_path,
                             const std::string& footage_folder);
Result<void> registry_set_display(Connection& conn, const std::string& project_id, const std::string& display_name,
                                  const std::string& status, const std::string& meta);

}  // namespace tovra::db::control
