// Which media files of a project are selected for analysis (and with which
// role), and which of them are ready to be read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/index.hpp"
#include "error.hpp"
#include "folder/media.hpp"

namespace tovra::analysis {

// The selected media files in selection order (every file when the index has
// no `sourcePaths`), with the audio-only role applied; the first selected
// path that is missing fails with "SOURCE_MISSING: ...".
Result<std::vector<folder::MediaFile>> selected_files(const fs::path& project, const Index& index);
// Videos named in `audio_only_paths` become kind "audio"; nothing else changes.
std::vector<folder::MediaFile> apply_audio_only_roles(std::vector<folder::MediaFile> files,
                                                      const std::vector<std::string>& audio_only_paths);
// The selected files the index does not list as skipped, in order.
Result<std::vector<folder::MediaFile>> ready_files(const fs::path& project, const Index& index);

}  // namespace tovra::analysis
