// Small routines that tools of many modules share: opening a project's
// database for a tool, telling a native job's request apart, the
// missing-argument and wrong-clip errors, which tools write content, and a few
// texts of particular tools. Their texts reach agents word for word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bundle/footage_plan.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"

namespace tovra::mcp {

// The project's database, located through the project registry under the
// control-database lock (held only while locating and opening it).
Result<db::Connection> project_conn(const McpState& state, std::string_view project_id);
// The same with the control connection already held.
Result<db::Connection> project_conn_locked(db::Connection& control, std::string_view project_id);

// True when a piece of the request target's query (after the first "?",
// split at "&") is exactly "client=native_job"; no decoding, no case folding.
bool is_native_job(std::string_view uri);

// "missing '<name>'" and, for a few names, a hint on where the value comes from.
std::string missing_arg(std::string_view name);
// A copy of the string argument (the empty string included), or the invalid
// error whose text is `missing_arg(name)`.
Result<std::string> arg_str(const json::Value& args, std::string_view name);

// "Clip does not belong to project: …" (invalid input).
AppError clip_not_in_project(std::string_view project_id, std::string_view clip_id);

// Tools that write project content: every "push_" name and set_scene_camera,
// set_scene_masks, set_scene_graphic. They need a project owner, are serialised
// per project and get the project's revision in their replies.
bool writes_content(std::string_view tool);

// One analysed source as the footage-not-found text lists it.
struct AnalysedSource {
  std::string source_path;
  std::string source_hash;
};

// "SOURCE_NOT_FOUND: …" for a name that is not an analysed source of the
// project; it tells an AI-made video in "Tovra/ai-media" apart.
std::string source_not_found(const std::filesystem::path& footage_folder, const std::vector<AnalysedSource>& sources,
                             std::string_view name);

// Cues pushed without a usable ordinal get the next free one in the order sent,
// skipping used ordinals and those `held` by approved cues; the note says how
// many were filled (none when nothing was).
std::pair<json::Value, std::optional<std::string>> fill_missing_ordinals(json::Value cues,
                                                                         const std::set<int64_t>& held);

// The project's footage folder ("" when unset) and its footage video sheet
// items in sheet order, excluded ones marked.
struct PlanInputs {
  std::string footage_folder;
  std::vector<bundle::footage_plan::SheetFile> items;
};
Result<PlanInputs> plan_inputs(db::Connection& project, std::string_view project_id);

// The concept ids of a "plan_concepts" AI job's input; none without a job id or
// for a job of another kind.
Result<std::optional<std::vector<std::string>>> plan_job_ids(const McpState& state,
                                                             const std::optional<std::string>& job_id);

}  // namespace tovra::mcp
