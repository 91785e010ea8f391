// The cover pictures of the project list, kept in the footage folder's
// "Tovra/covers". Until the cover maker lands, a project has no cover fields
// and nothing is started.
#pragma once

#include <filesystem>

#include "models/project_summary.hpp"

namespace tovra::covers {

// The cover fields of a footage folder; never fails.
models::CoverInfo read(const std::filesystem::path& footage_folder);

// Starts making the folder's covers when they are missing; returns at once.
void ensure_in_background(const std::filesystem::path& footage_folder);

}  // namespace tovra::covers
