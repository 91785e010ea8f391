// Where a CapCut draft folder keeps its draft document.
#pragma once

#include <filesystem>

namespace tovra::capcut {

// "draft_info.json" in the folder when that file exists, else "draft_content.json".
std::filesystem::path draft_document(const std::filesystem::path& folder);

}  // namespace tovra::capcut
