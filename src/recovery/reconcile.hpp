// Start-up reconciliation: puts work a crash or forced quit left half done into a
// state the user can decide about. Runs once, right after the control database is
// opened and after the queue and AI job resets, before any worker starts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::recovery {

using ProjectOpener = std::function<Result<db::Connection>(const std::filesystem::path&)>;

inline constexpr const char* kRestartedOperationMessage =
    "แอปถูกปิดระหว่างทำงาน ตรวจสอบสิ่งที่บันทึกแล้วก่อนลองใหม่";

// Opens (and brings to the newest schema) a project database that exists; never
// creates the file or its folders.
Result<db::Connection> open_existing_project(const std::filesystem::path& path);

// Only project databases that exist are opened (through `open`); a missing one —
// a removed project or an unmounted disk — is a warning, never a new empty database.
Result<void> reconcile_startup(db::Connection& control, const ProjectOpener& open = open_existing_project);

}  // namespace tovra::recovery
