// Housekeeping when a project is opened: caption files and motion cards left
// beside burnt-in export videos by earlier versions move to where they belong.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/open_project.hpp"

namespace tovra::commands {

// Reads the project's burnt-in export outputs and tidies their folders;
// fails only when those cannot be read. File errors are logged and passed over.
Result<void> tidy_burn_captions(const Services& s, const std::string& project_id);

// The file work: only folders inside the footage folder's "Tovra" and outside
// its "Tovra/work" are touched; output paths may be relative to the footage
// folder or absolute.
void tidy_burn_captions_in(const std::filesystem::path& footage_folder, const std::vector<std::string>& outputs);

}  // namespace tovra::commands
