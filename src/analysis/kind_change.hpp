// When a source's kind changes (a video the user now treats as sound only, say),
// the pictures made for the old kind go. The stored page and preview paths come
// from a file and are never trusted as paths: only their final name counts, and
// only the names the analysis itself gives ("sheet-NNNN.jpg", "preview.mp4")
// are deleted, as plain files directly in the evidence folder, no link followed.
#pragma once

#include <filesystem>
#include <string_view>

#include "analysis/evidence.hpp"
#include "error.hpp"

namespace tovra::analysis {

// Removes the `frames` folder (its failure is returned), deletes the stored
// contact pages and the preview named above (failures ignored), then sets the
// new kind with no frames, pages or preview and `visualComplete` false.
Result<void> drop_visuals_for_kind(const std::filesystem::path& evidence_folder, Evidence& record,
                                   std::string_view new_kind);

// "sheet-" and four digits, ".jpg".
bool is_page_name(std::string_view name);

}  // namespace tovra::analysis
