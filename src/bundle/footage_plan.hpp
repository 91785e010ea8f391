// Counting how much of a concept's scene plan, or of its clip's storyboard,
// is backed by footage that is really in the footage folder. Pure apart from
// looking at the file system; file-system errors only make a file count as
// not there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/scene.hpp"
#include "bundle/sheet_concept.hpp"
#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::bundle::footage_plan {

// One video of the project's contact sheet that a plan may name.
struct SheetFile {
  std::string path;  // relative to the footage folder, as the sheet stores it
  bool excluded = false;
  bool operator==(const SheetFile&) const = default;
};

// Every footage video item with a relative path, in item order.
std::vector<SheetFile> sheet_files(const std::vector<SheetItemB>& items, const json::Map<bool>& excluded);

// The sheet file a scene names: its exact path (after trimming and dropping
// leading "./"), or, for a bare file name, the one file with that base name.
std::optional<SheetFile> resolve(std::string_view name, const std::vector<SheetFile>& files);

// Not excluded, a plain relative path outside "Tovra", and a non-empty regular
// file inside the footage folder once both are made canonical.
bool available(const std::filesystem::path& footage_folder, const SheetFile& file);
// A plain relative path outside "Tovra" naming an existing regular file.
bool in_folder(const std::filesystem::path& footage_folder, std::string_view text);
// A file the agents made: under Tovra/work/ or Tovra/ai-media/, existing.
bool ai_made(const std::filesystem::path& footage_folder, std::string_view text);

struct Recount {
  std::vector<std::string> footage;  // used paths, each once, in order of first use
  std::int64_t used = 0;
  std::int64_t total = 0;
  std::int64_t missing = 0;
  bool operator==(const Recount&) const = default;
};
Recount recount(const std::vector<ConceptSceneB>& plan, const std::filesystem::path& footage_folder,
                const std::vector<SheetFile>& files);

struct StoryboardCount {
  std::int64_t used = 0;
  std::int64_t total = 0;
  std::vector<std::string> footage;
  bool operator==(const StoryboardCount&) const = default;
};
StoryboardCount from_storyboard(const std::vector<SceneB>& scenes, const std::filesystem::path& footage_folder,
                                const std::vector<SheetFile>& files);

}  // namespace tovra::bundle::footage_plan
