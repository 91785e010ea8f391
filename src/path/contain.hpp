// Path containment: resolving paths and asking whether one lies inside another,
// compared component by component ("/a/bc" is not inside "/a/b").
#pragma once

#include <filesystem>

#include "error.hpp"

namespace tovra::path {

// The canonical form of an existing path: links and "." / ".." resolved.
Result<std::filesystem::path> canonicalize(const std::filesystem::path& p);

// The canonical form of a path whose last component may not exist yet: its
// folder is resolved and the last name appended. A last name of "." or ".." or
// none at all is refused.
Result<std::filesystem::path> canonicalize_for_create(const std::filesystem::path& p);

// Whether `child` is `root` or lies below it. Both are compared as given (pass
// canonical paths); a trailing separator does not matter.
bool is_within(const std::filesystem::path& child, const std::filesystem::path& root);

// Strictly below `root`: inside and not `root` itself.
bool is_strictly_within(const std::filesystem::path& child, const std::filesystem::path& root);

// An entry of `folder` itself: strictly inside it and not in a subfolder.
bool is_directly_within(const std::filesystem::path& child, const std::filesystem::path& folder);

}  // namespace tovra::path
