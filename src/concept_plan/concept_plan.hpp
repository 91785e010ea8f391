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
#include "error.hpp"
#include "bundle/sheet_concept.hpp"
#include "json/codec.hpp"

namespace tovra::concept_plan {

// One video of the project's contact sheet that a plan may name.
struct SheetFile {
  std::string path;  // relative to the footage folder, as the sheet stores it
  bool excluded = false;
  bool operator==(const SheetFile&) const = default;
};

// Every footage video item with a relative path, in item order.
std::vector<SheetFile> sheet_files(const std::vector<bundle::SheetItemB>& items, const json::Map<bool>& excluded);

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
Recount recount(const std::vector<bundle::ConceptSceneB>& plan, const std::filesystem::path& footage_folder,
                const std::vector<SheetFile>& files);

struct StoryboardCount {
  std::int64_t used = 0;
  std::int64_t total = 0;
  std::vector<std::string> footage;
  bool operator==(const StoryboardCount&) const = default;
};
StoryboardCount from_storyboard(const std::vector<bundle::SceneB>& scenes, const std::filesystem::path& footage_folder,
                                const std::vector<SheetFile>& files);

// ---- scene plans that agents push (concept_plan_json.cpp) ----

// The result of an accepted plan.
struct PlanOutcome {
  std::vector<bundle::ConceptSceneB> scenes;
  std::vector<std::string> footage;  // sheet paths really used, each once
  std::vector<json::Value> notes;    // {"no": scene number or 0, "note": text}
  std::uint64_t footage_scenes = 0;  // scenes on real footage, repeats included
  std::uint64_t scene_count = 0;
};

// A scene object's older "file" key, trimmed; "" when absent or not a text.
std::string text(const json::Value& scene);
// Every problem of a pushed plan at once, in words an agent can act on;
// empty means the plan may be saved.
std::vector<std::string> problems(const std::optional<json::Value>& scenes, const std::filesystem::path& footage_folder,
                                  const std::vector<SheetFile>& files);
// The plan as stored, with a note for everything it had to change. Only
// meaningful for a plan that `problems` accepted.
PlanOutcome from_json(const std::optional<json::Value>& scenes, const std::filesystem::path& footage_folder,
                      const std::vector<SheetFile>& files);
// `problems` first: any problem is the invalid error listing them all.
Result<PlanOutcome> validated(const std::optional<json::Value>& scenes, const std::filesystem::path& footage_folder,
                              const std::vector<SheetFile>& files);

}  // namespace tovra::concept_plan
