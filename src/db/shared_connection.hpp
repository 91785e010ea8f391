// The application's one control-database connection, shared by every thread
// and used one caller at a time (see project_control::ControlDb).
#pragma once

#include <memory>

#include "project_control/control_db.hpp"

namespace tovra::db {
using SharedControl = std::shared_ptr<project_control::ControlDb>;
}  // namespace tovra::db
