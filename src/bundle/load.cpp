#include "bundle/load.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "bundle/clip_state_load.hpp"
#include "bundle/footage_plan.hpp"
#include "bundle/load_columns.hpp"
#include "bundle/load_json.hpp"
#include "json/source.hpp"
#include "models/clip.hpp"
#include "models/scene_source.hpp"

namespace tovra::bundle {

namespace {

using namespace column;

Result<void> load_project_row(db::Connection& conn, const std::string& project_id, ProjectBundle& b) {
  auto st = TRY(conn.prepare(
      "SELECT id, name, brand, COALESCE(salepage_url, ''), footage_folder, product_source, product_text, "
      "product_files_json, brief, production_mode, COALESCE(template_id, ''), aspect_ratio, audio_source, "
      "scan_plan, contact_sheet_checked, concept_rounds, ui_phase, ui_setup_step, ui_max_setup_step, "
      "active_clip_id, ui_clip_step, revision FROM projects WHERE id = ?1"));
  TRY(st.bind(1, project_id));
  if (!TRY(st.step())) return fail(AppError::not_found("project " + project_id));
  ProjectStateB& p = b.proj;
  b.id = TRY(text(st, 0));
  b.name = TRY(text(st, 1));
  p.brand = TRY(text(st, 2));
  p.salepage = TRY(text(st, 3));
  p.folder = TRY(text(st, 4));
  p.product_source = TRY(text(st, 5));
  p.product_text = TRY(text(st, 6));
  p.product_files = parse_string_vec(TRY(text(st, 7)));
  p.brief = TRY(text(st, 8));
  p.mode = TRY(text(st, 9));
  p.template_id = TRY(text(st, 10));
  p.aspect = TRY(text(st, 11));
  p.audio_source = TRY(text(st, 12));
  p.scan_plan = TRY(text(st, 13));
  p.sheet_checked = TRY(flag(st, 14));
  p.concept_rounds = TRY(integer(st, 15));
  b.nav.phase = TRY(text(st, 16));
  b.nav.step = TRY(integer(st, 17));
  b.nav.max_step = TRY(integer(st, 18));
  b.nav.active_clip = TRY(opt_text(st, 19));
  b.nav.clip_step = TRY(text(st, 20));
  b.revision = TRY(integer(st, 21));
  return {};
}

Result<void> load_dismissed(db::Connection& conn, const std::string& project_id, ProjectBundle& b) {
  auto st = TRY(conn.prepare("SELECT dismissed_concepts_json FROM projects WHERE id = ?1"));
  TRY(st.bind(1, project_id));
  if (!TRY(st.step())) return fail(AppError::db(db::kNoRowsText, SQLITE_DONE));
  b.proj.dismissed_concepts = parse_string_vec(TRY(text(st, 0)));
  return {};
}

Result<void> load_sheet(db::Connection& conn, const std::string& project_id, ProjectBundle& b) {
  auto st = TRY(conn.prepare(
      "SELECT id, source_kind, media_kind, meta_line, relative_path, source_url, caption, user_edited, excluded "
      "FROM contact_sheet_items WHERE project_id = ?1 ORDER BY ordinal"));
  TRY(st.bind(1, project_id));
  while (TRY(st.step())) {
    SheetItemB item;
    item.id = TRY(text(st, 0));
    item.source_kind = TRY(text(st, 1));
    item.kind = TRY(text(st, 2));
    item.meta = TRY(text(st, 3));
    item.relative_path = TRY(opt_text(st, 4));
    item.source_url = TRY(opt_text(st, 5));
    b.proj.captions.insert_or_assign(item.id, TRY(text(st, 6)));
    if (TRY(flag(st, 7))) b.proj.caption_edited.insert_or_assign(item.id, true);
    if (TRY(flag(st, 8))) b.proj.excluded.insert_or_assign(item.id, true);
    b.sheet_items.push_back(std::move(item));
  }
  return {};
}

Result<void> load_concepts(db::Connection& conn, const std::string& project_id, ProjectBundle& b) {
  auto st = TRY(conn.prepare(
      "SELECT id, name, hook, COALESCE(mood, ''), COALESCE(visual_direction, ''), footage_used, footage_total, "
      "footage_tags_json, custom_hook, selected_rank, plan_json FROM concepts WHERE project_id = ?1 "
      "ORDER BY ordinal"));
  TRY(st.bind(1, project_id));
  std::vector<std::pair<std::int64_t, std::string>> selected;
  while (TRY(st.step())) {
    ConceptB c;
    c.id = TRY(text(st, 0));
    c.name = TRY(text(st, 1));
    c.hook = TRY(text(st, 2));
    c.mood = TRY(text(st, 3));
    c.look = TRY(text(st, 4));
    c.footage_used = TRY(integer(st, 5));
    c.footage_total = TRY(integer(st, 6));
    c.footage_tags = parse_string_vec(TRY(text(st, 7)));
    std::string custom = TRY(text(st, 8));
    if (!custom.empty()) b.proj.concept_custom.insert_or_assign(c.id, std::move(custom));
    if (auto rank = TRY(opt_integer(st, 9))) selected.emplace_back(*rank, c.id);
    auto plan = plan_from_text(TRY(text(st, 10)));
    if (plan) c.plan = std::move(*plan);
    b.concept_pool.push_back(std::move(c));
  }
  std::sort(selected.begin(), selected.end());
  for (auto& [rank, id] : selected) b.proj.concepts.push_back(std::move(id));
  return {};
}

struct ClipRow {
  ClipRecB rec;
  bool on_board = true;
};

Result<void> load_clips(db::Connection& conn, const std::string& project_id, ProjectBundle& b) {
  auto st = TRY(conn.prepare(
      "SELECT c.id, c.name, c.hook, c.status, c.concept_id, c.on_board, COALESCE(r.progress_bp, 0), "
      "r.error_message, r.output_relpath, c.parent_clip_id, c.revision_note, c.dub_language "
      "FROM clips c LEFT JOIN clip_render_state r ON r.clip_id = c.id AND r.job_kind = 'render' "
      "WHERE c.project_id = ?1 ORDER BY c.ordinal"));
  TRY(st.bind(1, project_id));
  std::vector<ClipRow> rows;
  while (TRY(st.step())) {
    ClipRow row;
    ClipRecB& c = row.rec;
    c.id = TRY(text(st, 0));
    c.name = TRY(text(st, 1));
    c.hook = TRY(text(st, 2));
    c.status = TRY(text(st, 3));
    c.concept_id = TRY(opt_text(st, 4));
    row.on_board = TRY(flag(st, 5));
    c.pct = TRY(integer(st, 6)) / 100;
    c.fail_reason = TRY(opt_text(st, 7));
    c.output_relpath = TRY(opt_text(st, 8));
    c.parent_clip_id = TRY(opt_text(st, 9));
    c.revision_note = TRY(text(st, 10));
    c.dub_language = TRY(opt_text(st, 11));
    rows.push_back(std::move(row));
  }
  for (auto& row : rows) {
    b.clip_states.insert_or_assign(row.rec.id, TRY(load_clip_state(conn, row.rec.id)));
    if (row.on_board) b.clips.push_back(std::move(row.rec));
  }
  return {};
}

Result<void> concept_readout(db::Connection& conn, const std::string& project_id, ProjectBundle& b) {
  const std::filesystem::path folder(b.proj.folder);
  const auto files = footage_plan::sheet_files(b.sheet_items, b.proj.excluded);
  auto latest = TRY(conn.prepare(
      "SELECT id FROM clips WHERE concept_id = ?1 AND project_id = ?2 AND storyboard_changed_at_ms > 0 "
      "ORDER BY storyboard_changed_at_ms DESC, rowid DESC LIMIT 1"));
  for (auto& c : b.concept_pool) {
    auto plan = footage_plan::recount(c.plan, folder, files);
    c.footage_used = plan.used;
    c.footage_total = plan.total;
    c.footage_tags = std::move(plan.footage);
    c.footage_missing = plan.missing;
    c.footage_basis = c.plan.empty() ? "none" : "plan";

    latest.reset();
    TRY(latest.bind(1, c.id));
    TRY(latest.bind(2, project_id));
    if (!TRY(latest.step())) continue;
    std::string clip_id = TRY(text(latest, 0));
    auto state = b.clip_states.find(clip_id);
    if (state == b.clip_states.end()) continue;
    const auto& scenes = state->second.scenes;
    auto board = footage_plan::from_storyboard(scenes, folder, files);
    std::int64_t footage_scenes = std::count_if(scenes.begin(), scenes.end(), [](const SceneB& s) {
      return models::shows_footage(s.src);
    });
    c.footage_used = board.used;
    c.footage_total = board.total;
    c.footage_tags = std::move(board.footage);
    c.footage_missing = footage_scenes - board.used;
    c.footage_basis = "storyboard";
  }
  return {};
}

}  // namespace

Result<ProjectBundle> load(db::Connection& conn, const std::string& project_id) {
  ProjectBundle b;
  TRY(load_project_row(conn, project_id, b));
  TRY(load_dismissed(conn, project_id, b));
  b.proj.brief_check = load_brief_check(conn, project_id);
  TRY(load_sheet(conn, project_id, b));
  TRY(load_concepts(conn, project_id, b));
  TRY(load_clips(conn, project_id, b));
  TRY(concept_readout(conn, project_id, b));
  return b;
}

std::optional<json::Any> load_brief_check(db::Connection& conn, const std::string& project_id) {
  auto st = conn.prepare("SELECT check_json FROM project_brief_check WHERE project_id = ?1");
  if (!st) return std::nullopt;
  if (!st->bind(1, project_id)) return std::nullopt;
  auto has = st->step();
  if (!has || !*has || st->is_null(0)) return std::nullopt;
  auto value = json::parse(st->text(0));
  // JSON null is what an absent check reads as everywhere else.
  if (!value || value->is_null()) return std::nullopt;
  return json::Any{std::move(*value)};
}

void overlay_live_renders(ProjectBundle& bundle, const std::vector<models::QueueJob>& jobs) {
  for (auto& clip : bundle.clips) {
    const models::QueueJob* taken = nullptr;
    for (const auto& job : jobs) {
      if (job.project_id != bundle.id || job.clip_id != clip.id || models::job_kind_named(job.job_kind) != models::JobKind::Render || !job.variant.empty())
        continue;
      if (job.state != models::JobState::Running && job.state != models::JobState::Queued) continue;
      // Equal sequence numbers: the later job in the list wins.
      if (!taken || job.queue_seq >= taken->queue_seq) taken = &job;
    }
    if (!taken) continue;
    if (taken->state == models::JobState::Running) {
      clip.status = models::wire_name(models::ClipStatus::Rendering);
      clip.pct = taken->progress_bp < 100 ? 0 : std::min<std::int64_t>(taken->progress_bp / 100, 100);
    } else {
      clip.status = models::wire_name(models::ClipStatus::Queued);
      clip.pct = 0;
    }
  }
}

}  // namespace tovra::bundle
