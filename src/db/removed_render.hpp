// Removing a clip's finished master and undoing that. Nothing is deleted: the
// master moves into the archive folder "removed-renders" beside the project
// database and the clip's render-state rows move into the archive tables; a
// restore moves both back while the clip is unchanged since. Either direction
// is one project-database transaction with the file move tied to its commit.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "db/sqlite.hpp"

namespace tovra::db::removed_render {

enum class Direction { Remove, Restore };

// Whether the render queue lists a live job (queued, paused, running or
// interrupted) of this project and clip. The caller reads the control database.
using LiveJobCheck = std::function<Result<bool>(const std::string& project_id, const std::string& clip_id)>;

// `db_path` is the project database file; its canonical folder is the data
// folder, and every path moved must resolve inside it.
Result<void> change(Connection& conn, const std::filesystem::path& db_path, const std::string& project_id,
                    const std::string& clip_id, Direction direction, const LiveJobCheck& has_live_job);

// Whether two files have the same bytes.
Result<bool> same_file_contents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tovra::db::removed_render
