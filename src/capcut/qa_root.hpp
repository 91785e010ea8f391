// In test mode, CapCut drafts go to a folder the test names instead of the
// editor's own draft folder.
#pragma once

#include <filesystem>
#include <optional>

namespace tovra::capcut {
void set_qa_drafts_root(const std::filesystem::path& root);
std::optional<std::filesystem::path> qa_drafts_root();
}  // namespace tovra::capcut
