// Checking and building the scene plan an agent pushes with a concept, on the
// footage counting the bundle's load does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bundle/footage_plan.hpp"
#include "bundle/scene.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::concept_plan {

using bundle::footage_plan::ai_made;
using bundle::footage_plan::available;
using bundle::footage_plan::from_storyboard;
using bundle::footage_plan::in_folder;
using bundle::footage_plan::recount;
using bundle::footage_plan::Recount;
using bundle::footage_plan::resolve;
using bundle::footage_plan::sheet_files;
using bundle::footage_plan::SheetFile;
using bundle::footage_plan::StoryboardCount;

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
