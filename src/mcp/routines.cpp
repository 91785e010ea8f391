#include "mcp/routines.hpp"

#include <system_error>

#include "db/ai_jobs.hpp"
#include "db/project_open.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_positive_integer(const json::Value& v) {
  auto n = json::as_i64(v);
  return n && *n > 0;
}

}  // namespace

Result<db::Connection> project_conn(const McpState& state, std::string_view project_id) {
  return state.control->read([&](db::Connection& c) { return project_conn_locked(c, project_id); });
}

Result<db::Connection> project_conn_locked(db::Connection& control, std::string_view project_id) {
  auto path = TRY(control.query_optional("SELECT project_db_path FROM project_registry WHERE project_id = ?1",
                                         [](db::Statement& s) { return s.text(0); }, std::string(project_id)));
  if (!path) return fail(AppError::not_found("project " + std::string(project_id)));
  std::error_code ec;
  (void)std::filesystem::status(*path, ec);
  if (ec || !std::filesystem::exists(*path, ec))
    return fail(AppError::invalid("project database missing at " + *path + "; the footage folder may have moved"));
  return db::open_project(*path);
}

bool is_native_job(std::string_view uri) {
  const size_t q = uri.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = uri.substr(q + 1);
  for (;;) {
    const size_t amp = query.find('&');
    if (query.substr(0, amp) == "client=native_job") return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

std::string missing_arg(std::string_view name) {
  std::string text = "missing '" + std::string(name) + "'";
  if (name == "path")
    text += " (create_project: the footage folder, or send files; a chat already working on a project keeps it, its "
            "project_id is in the chat context. import_external_clip: the finished film file)";
  else if (name == "run_id")
    text += " (start_run returns it; get_run lists the active one)";
  else if (name == "job_id")
    text += " (the native job that started you passes it)";
  else if (name == "clip_id")
    text += " (get_project_state lists existing clip ids; on a project with no clip yet, push_storyboard with run_id "
            "and no clip_id makes one, or select_concepts makes one per concept)";
  else if (name == "project_id")
    text += " (create_project or list_projects returns it)";
  return text;
}

Result<std::string> arg_str(const json::Value& args, std::string_view name) {
  if (args.is_object()) {
    auto found = args.find(name);
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return fail(AppError::invalid(missing_arg(name)));
}

AppError clip_not_in_project(std::string_view project_id, std::string_view clip_id) {
  return AppError::invalid("Clip does not belong to project: clip_id " + std::string(clip_id) +
                           " is not a clip of project " + std::string(project_id) +
                           ". A clip is made by push_concepts then select_concepts (or create_clip_revision from an "
                           "existing clip); get_project_state lists this project's clips.");
}

bool writes_content(std::string_view tool) {
  return tool.starts_with("push_") || tool == "set_scene_camera" || tool == "set_scene_masks" ||
         tool == "set_scene_graphic";
}

std::string source_not_found(const std::filesystem::path& footage_folder, const std::vector<AnalysedSource>& sources,
                             std::string_view name) {
  const std::string needle = ascii_lower(text::trim(name));
  bool ai_made = false;
  if (!needle.empty()) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(footage_folder / "Tovra" / "ai-media", ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string stem = it->path().stem().string();
      if (!text::is_valid_utf8(stem)) continue;
      if (ascii_lower(stem).starts_with(needle)) {
        ai_made = true;
        break;
      }
    }
  }
  std::string text = "SOURCE_NOT_FOUND: ";
  text += name;
  text += ai_made ? " is a video in Tovra/ai-media (one you or Tovra made), not an analysed footage source of this "
                    "project"
                  : " is not an analysed footage source of this project";
  text += ". AI-made videos have no evidence pages: look at them with get_render_frames (scene=N, or path) or "
          "preview_composition. Sources (file \u2192 hash): ";
  if (sources.empty()) {
    text += "none analysed yet";
  } else {
    for (size_t i = 0; i < sources.size(); ++i) {
      if (i > 0) text += "; ";
      text += sources[i].source_path + " \u2192 " + sources[i].source_hash.substr(0, 12);
    }
  }
  return text;
}

std::pair<json::Value, std::optional<std::string>> fill_missing_ordinals(json::Value cues,
                                                                         const std::set<int64_t>& held) {
  if (!cues.is_array()) return {std::move(cues), std::nullopt};
  std::set<int64_t> used;
  for (const auto& cue : cues)
    if (cue.is_object() && cue.contains("ordinal") && is_positive_integer(cue["ordinal"]))
      used.insert(*json::as_i64(cue["ordinal"]));
  int64_t counter = 1;
  size_t filled = 0;
  for (auto& cue : cues) {
    if (cue.is_object() && cue.contains("ordinal") && is_positive_integer(cue["ordinal"])) continue;
    while (used.contains(counter) || held.contains(counter)) ++counter;
    if (cue.is_object()) cue["ordinal"] = counter;
    ++filled;
    ++counter;
  }
  if (filled == 0) return {std::move(cues), std::nullopt};
  std::string skip;
  if (!held.empty()) {
    skip = " (skipping ordinals {";
    bool first = true;
    for (int64_t n : held) {
      if (!first) skip += ", ";
      skip += std::to_string(n);
      first = false;
    }
    skip += "} held by approved cues)";
  }
  std::string note = std::to_string(filled) + " of " + std::to_string(cues.size()) +
                     " cue(s) came without an ordinal, so Tovra numbered them in the order sent" + skip +
                     ". Saved cues are listed in time order by get_subtitle_document; mode:\"patch\" addresses a cue "
                     "by that ordinal";
  return {std::move(cues), std::move(note)};
}

Result<PlanInputs> plan_inputs(db::Connection& project, std::string_view project_id) {
  PlanInputs out;
  auto folder = TRY(project.query_optional("SELECT footage_folder FROM projects WHERE id = ?1",
                                           [](db::Statement& s) { return s.opt_text(0); }, std::string(project_id)));
  if (folder && *folder) out.footage_folder = **folder;
  out.items = TRY(project.query_all(
      "SELECT relative_path, excluded\n"
      "      FROM contact_sheet_items\n"
      "      WHERE project_id = ?1\n"
      "        AND source_kind = 'footage'\n"
      "        AND media_kind = 'video'\n"
      "        AND relative_path IS NOT NULL\n"
      "      ORDER BY ordinal",
      [](db::Statement& s) { return bundle::footage_plan::SheetFile{s.text(0), s.int64(1) != 0}; }, std::string(project_id)));
  return out;
}

Result<std::optional<std::vector<std::string>>> plan_job_ids(const McpState& state,
                                                             const std::optional<std::string>& job_id) {
  if (!job_id) return std::nullopt;
  return state.control->read([&](db::Connection& c) -> Result<std::optional<std::vector<std::string>>> {
    auto job = TRY(db::ai::get(c, *job_id));
    if (job.kind != "plan_concepts") return std::nullopt;
    auto input = TRY(db::ai::run_input(c, *job_id));
    const auto ids = input.params.is_object() ? input.params.find("conceptIds") : input.params.end();
    if (!input.params.is_object() || ids == input.params.end() || !ids->is_array())
      return fail(AppError::invalid("Backfill job is missing conceptIds"));
    std::vector<std::string> out;
    for (const auto& id : *ids)
      if (id.is_string()) out.push_back(id.get<std::string>());
    return std::optional(std::move(out));
  });
}

}  // namespace tovra::mcp
