// Row functions of the project database's `projects` row: creating a project,
// reading it, renaming, the wizard position and the project's own AI model.
// Each takes the caller's connection and opens no transaction of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "models/project.hpp"

namespace tovra::db::project {

// The NotFound error of a project id without a row: "project <id>".
AppError project_not_found(const std::string& project_id);

// Checks the aspect ratio first; nothing is written when it is refused.
Result<std::string> create_project(Connection& conn, const std::string& name, const std::string& brand,
                                   const std::string& footage_folder, const std::string& aspect_ratio,
                                   const std::string& audio_source);
Result<models::Project> get_project(Connection& conn, const std::string& project_id);
// Returns the project's revision after the rename.
Result<int64_t> set_project_name(Connection& conn, const std::string& project_id, const std::string& name);
Result<void> set_wizard_position(Connection& conn, const std::string& project_id, const std::string& phase,
                                 int64_t setup_step, const std::optional<std::string>& active_clip_id);
Result<std::optional<std::string>> get_ai_model(Connection& conn, const std::string& project_id);

}  // namespace tovra::db::project
