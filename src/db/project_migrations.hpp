// The ordered migrations of a project database (`project.sqlite3`). A new file
// and an old one are both brought to the newest schema by these same steps.
#pragma once

#include "db/migrations.hpp"

namespace tovra::db::migrations {

// The project table, versions 1 to 50 in order.
Table project_migrations();

}  // namespace tovra::db::migrations
