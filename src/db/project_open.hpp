// Opening a project database: `project.sqlite3` in the folder "Tovra" of the
// footage folder. It travels with the footage, so it uses the rollback
// journal (no side files) and is brought to the newest schema on open.
#pragma once

#include <filesystem>

#include "db/sqlite.hpp"

namespace tovra::db {

// The project database of a footage folder: <footage>/Tovra/project.sqlite3.
std::filesystem::path project_db_path(const std::filesystem::path& footage_folder);

// Creates missing folders, opens or creates the file, applies the connection
// settings, writes the per-version pre-migration copy when upgrading, and runs
// every pending project migration. No half-opened connection is returned.
Result<Connection> open_project(const std::filesystem::path& path);

}  // namespace tovra::db
