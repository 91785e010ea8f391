// The ordered migration table of the control database (control.sqlite3).
#pragma once

#include "db/migrations.hpp"

namespace tovra::db::migrations {

// Versions 1 and 3 to 28; version 2 was never shipped.
extern const Table CONTROL_MIGRATIONS;

}  // namespace tovra::db::migrations
