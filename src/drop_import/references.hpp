// Moving the project's copies of dropped files out of the footage folder into
// its references folder (Tovra/references), for clips meant only as style.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drop_import/records.hpp"

namespace tovra::drop_import {

struct ReferenceMove {
  std::vector<CopiedFile> moved;   // {canonical old path, new path}, in input order
  std::vector<NotCopied> refused;  // {path as given, Thai reason}, in input order
};

// Never fails as a whole: every problem refuses its file and leaves it in place.
ReferenceMove move_to_references(const std::string& footage_folder, const std::vector<std::string>& dropped);

// The canonical paths of every source the project's analysis index knows
// (assets' sourcePath, then sourcePaths); empty when the index is missing or
// unreadable. Relative paths are taken from the canonical footage folder.
std::set<std::filesystem::path> footage_set(const std::filesystem::path& canonical_footage);

}  // namespace tovra::drop_import
