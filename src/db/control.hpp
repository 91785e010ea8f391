// Opening the control database (control.sqlite3 in the application data folder).
#pragma once

#include <filesystem>

#include "db/sqlite.hpp"

namespace tovra::db {

// Creates the missing folders (owner-only), opens or creates the file (owner-only),
// applies WAL, full sync, foreign keys and the busy timeout, writes the
// pre-migration copy when upgrading, and migrates to the newest version.
// No half-opened connection is ever returned.
Result<Connection> open_control(const std::filesystem::path& path);

// Creates every missing folder of `dir` with mode 0700; existing folders are left as they are.
Result<void> create_private_dirs(const std::filesystem::path& dir);

}  // namespace tovra::db
