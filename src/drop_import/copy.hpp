// Copying dropped files into a folder: partial files, duplicates, progress and
// the report. The dropped files themselves are never changed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drop_import/records.hpp"
#include "error.hpp"

namespace tovra::drop_import {

using ProgressFn = std::function<void(const DropCopyProgress&)>;

// <Movies folder>/Tovra: the platform's videos folder (XDG_VIDEOS_DIR of the
// user's user-dirs.dirs), else $HOME/Movies. Creates nothing.
Result<std::filesystem::path> drop_root();

// Copies each dropped path into `folder` and reports every file's outcome.
// Fails only when the folder itself is unusable. Blocking.
Result<DropCopyReport> copy_into(const std::filesystem::path& folder, bool created,
                                 const std::vector<std::string>& paths, const ProgressFn& progress);

}  // namespace tovra::drop_import
