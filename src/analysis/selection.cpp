#include "analysis/selection.hpp"

#include <algorithm>
#include <set>

namespace tovra::analysis {

Result<std::vector<folder::MediaFile>> selected_files(const fs::path& project, const Index& index) {
  auto listed = folder::list_media(project);
  if (!index.source_paths) return apply_audio_only_roles(std::move(listed), index.audio_only_paths);
  std::vector<folder::MediaFile> out;
  std::set<std::string, std::less<>> taken;
  for (const auto& wanted : *index.source_paths) {
    auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& f) { return f.path == wanted; });
    if (it == listed.end()) {
      return fail(AppError::invalid("SOURCE_MISSING: " + wanted +
                                    " · selected original is missing; restore it or explicitly update "
                                    "start_analysis.source_paths"));
    }
    if (taken.insert(wanted).second) out.push_back(*it);
  }
  return apply_audio_only_roles(std::move(out), index.audio_only_paths);
}

std::vector<folder::MediaFile> apply_audio_only_roles(std::vector<folder::MediaFile> files,
                                                      const std::vector<std::string>& audio_only_paths) {
  if (files.empty() || audio_only_paths.empty()) return files;
  for (auto& f : files) {
    if (f.kind == "video" &&
        std::find(audio_only_paths.begin(), audio_only_paths.end(), f.path) != audio_only_paths.end())
      f.kind = "audio";
  }
  return files;
}

Result<std::vector<folder::MediaFile>> ready_files(const fs::path& project, const Index& index) {
  auto files = TRY(selected_files(project, index));
  std::erase_if(files, [&](const folder::MediaFile& f) {
    return std::any_of(index.skipped.begin(), index.skipped.end(),
                       [&](const SkippedSource& s) { return s.path == f.path; });
  });
  return files;
}

}  // namespace tovra::analysis
