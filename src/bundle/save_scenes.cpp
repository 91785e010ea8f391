// A clip's storyboard scenes: rows matched to the state's list, approvals,
// notes and pending fixes, editable motion and framing checked, evidence rows.
#include <unordered_set>

#include "render/framing.hpp"
#include "bundle/load_json.hpp"
#include "bundle/save.hpp"
#include "bundle/scene_motion.hpp"
#include "json/source.hpp"
#include "models/approval.hpp"
#include "models/scene_source.hpp"
#include "text/utf8.hpp"

namespace tovra::bundle {

namespace {

using render::editable_motion::EditableMotion;

bool blank(const std::optional<std::string>& s) { return !s || text::is_blank(*s); }

std::optional<std::string> unless_blank(const std::optional<std::string>& s) {
  if (blank(s)) return std::nullopt;
  return s;
}

// The editable motion text to write, or none.
Result<std::optional<std::string>> editable_motion_to_write(db::Connection& conn, const SceneB& scene) {
  if (models::is_motion(scene.src) || blank(scene.editable_motion_json)) return std::optional<std::string>{};
  const std::string& text = *scene.editable_motion_json;
  auto value = json::parse(text);
  if (!value) return fail(value.error().to_app_error());
  EditableMotion m = TRY(parse_placed(*value));
  if (models::scene_source(scene.src) == models::SceneSource::Footage && m.baked_fallback) {
    return fail(AppError::invalid("bakedFallback requires a mixed scene with a rendered motion_spec"));
  }
  if (!scene.footage_file) return fail(AppError::invalid("editable_motion requires footage_file"));
  if (!scene.footage_start_ms) return fail(AppError::invalid("editable_motion requires footage_start_ms"));
  if (!scene.footage_duration_ms) return fail(AppError::invalid("editable_motion requires footage_duration_ms"));
  TRY(validate_for_cut(m, *scene.footage_file, *scene.footage_start_ms, *scene.footage_duration_ms));

  if (models::shows_footage(scene.src)) {
    auto plain = EditableMotion::plain(*scene.footage_file, *scene.footage_start_ms, *scene.footage_duration_ms);
    if (plain && json::same_value(render::editable_motion::to_json_value(*plain), *value)) {
      // An unedited motion is not stored for a scene that had none: the load
      // shows it from the span, so a load followed by a save stays NULL.
      auto stored_null = conn.query_optional("SELECT editable_motion_json IS NULL FROM storyboard_scenes WHERE id=?1",
                                             [](db::Statement& s) { return s.int64(0) != 0; }, scene.id);
      bool keep_text = stored_null && *stored_null && !**stored_null;
      if (!keep_text) return std::optional<std::string>{};
    }
  }
  return std::optional<std::string>(text);
}

Result<std::optional<std::string>> framing_to_write(const SceneB& scene) {
  if (models::is_motion(scene.src) || blank(scene.framing_json)) return std::optional<std::string>{};
  auto framing = TRY(render::spec::parse_framing(scene.framing_json));
  if (!framing) return std::optional<std::string>{};
  return std::optional<std::string>(render::framing::to_compact_text(*framing));
}

std::optional<std::string> voice_mode(const SceneB& scene) {
  if (!scene.voice) return std::nullopt;
  if (*scene.voice == "tts" || *scene.voice == "none") return scene.voice;
  if (*scene.voice == "footage" && !models::is_motion(scene.src)) return scene.voice;
  return std::nullopt;
}

std::optional<std::string> source_space(const std::optional<std::string>& space) {
  if (space && *space == "source") return space;
  return std::nullopt;
}

// A stored "rejected" stays rejected unless the incoming state approves the
// scene: a plain content save must not bring a rejected scene back.
constexpr const char* kSceneUpsert =
    "INSERT INTO storyboard_scenes (id, clip_id, ordinal, title, sketch, voiceover, rationale, ai_note, source_label, "
    "source_kind, approval_state, user_note, fix_phase, fix_revision_json, footage_relpath, footage_start_ms, "
    "footage_duration_ms, motion_spec_json, editable_motion_json, voice_mode, voice_direction, framing_json, "
    "framing_space, motion_space, created_at_ms, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, COALESCE(?18, '{}'), ?19, "
    "?20, ?21, ?22, CASE WHEN ?22 IS NULL THEN NULL ELSE ?23 END, CASE WHEN ?19 IS NULL THEN NULL ELSE ?24 END, "
    "?25, ?26) "
    "ON CONFLICT(id) DO UPDATE SET ordinal = excluded.ordinal, title = excluded.title, sketch = excluded.sketch, "
    "voiceover = excluded.voiceover, rationale = excluded.rationale, ai_note = excluded.ai_note, "
    "source_label = excluded.source_label, source_kind = excluded.source_kind, "
    "approval_state = CASE WHEN excluded.approval_state = 'approved' THEN 'approved' "
    "  WHEN storyboard_scenes.approval_state = 'rejected' THEN 'rejected' ELSE excluded.approval_state END, "
    "user_note = excluded.user_note, fix_phase = excluded.fix_phase, fix_revision_json = excluded.fix_revision_json, "
    "footage_relpath = CASE WHEN excluded.source_kind = 'motion' THEN NULL "
    "  ELSE COALESCE(excluded.footage_relpath, storyboard_scenes.footage_relpath) END, "
    "footage_start_ms = CASE WHEN excluded.source_kind = 'motion' THEN NULL "
    "  ELSE COALESCE(excluded.footage_start_ms, storyboard_scenes.footage_start_ms) END, "
    "footage_duration_ms = CASE WHEN excluded.source_kind = 'motion' THEN NULL "
    "  ELSE COALESCE(excluded.footage_duration_ms, storyboard_scenes.footage_duration_ms) END, "
    "motion_spec_json = CASE WHEN excluded.source_kind = 'footage' THEN '{}' "
    "  WHEN ?18 IS NULL THEN storyboard_scenes.motion_spec_json ELSE ?18 END, "
    "editable_motion_json = CASE WHEN excluded.source_kind = 'motion' THEN NULL "
    "  ELSE COALESCE(?19, storyboard_scenes.editable_motion_json) END, "
    "voice_mode = CASE WHEN excluded.source_kind = 'motion' "
    "  AND COALESCE(?20, storyboard_scenes.voice_mode) = 'footage' THEN NULL "
    "  ELSE COALESCE(?20, storyboard_scenes.voice_mode) END, "
    "voice_direction = COALESCE(?21, storyboard_scenes.voice_direction), "
    "framing_json = CASE WHEN excluded.source_kind = 'motion' THEN NULL "
    "  ELSE COALESCE(?22, storyboard_scenes.framing_json) END, "
    "framing_space = CASE WHEN excluded.source_kind = 'motion' THEN NULL "
    "  WHEN ?22 IS NULL THEN storyboard_scenes.framing_space "
    "  WHEN storyboard_scenes.framing_json IS NOT NULL AND json_valid(storyboard_scenes.framing_json) "
    "    AND json(storyboard_scenes.framing_json) = json(?22) THEN COALESCE(?23, storyboard_scenes.framing_space) "
    "  ELSE ?23 END, "
    "motion_space = CASE WHEN excluded.source_kind = 'motion' THEN NULL "
    "  WHEN ?19 IS NULL THEN storyboard_scenes.motion_space "
    "  WHEN storyboard_scenes.editable_motion_json IS NOT NULL AND json_valid(storyboard_scenes.editable_motion_json) "
    "    AND json(storyboard_scenes.editable_motion_json) = json(?19) THEN COALESCE(?24, storyboard_scenes.motion_space) "
    "  ELSE ?24 END, "
    "updated_at_ms = excluded.updated_at_ms";

Result<void> save_evidence(db::Connection& conn, const SceneB& scene) {
  std::optional<std::string> hash = unless_blank(scene.source_hash);
  if (!hash && !models::is_motion(scene.src)) return {};
  TRY(conn.execute("DELETE FROM scene_source_evidence WHERE scene_id = ?1", scene.id));
  if (!hash || !scene.footage_start_ms || !scene.footage_duration_ms) return {};
  std::int64_t end = 0;
  if (__builtin_add_overflow(*scene.footage_start_ms, *scene.footage_duration_ms, &end)) {
    return fail(AppError::invalid("scene " + scene.id + ": footage start plus duration overflows"));
  }
  TRY(conn.execute("INSERT INTO scene_source_evidence (scene_id, source_hash, frame_ids_json, start_ms, end_ms) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   scene.id, *hash, json_array(scene.frame_ids), *scene.footage_start_ms, end));
  return {};
}

}  // namespace

Result<void> save_scenes(db::Connection& conn, const std::string& clip_id, const ClipStateB& state,
                         std::int64_t now) {
  std::unordered_set<std::string> keep;
  for (const auto& s : state.scenes) keep.insert(s.id);
  for (const auto& id : TRY(existing_ids(conn, "SELECT id FROM storyboard_scenes WHERE clip_id = ?1", clip_id))) {
    if (keep.contains(id)) continue;
    TRY(conn.execute(
        "DELETE FROM motion_publication_outbox WHERE job_id IN (SELECT id FROM motion_jobs WHERE scene_id = ?1)", id));
    TRY(conn.execute("DELETE FROM storyboard_scenes WHERE id = ?1", id));
  }
  TRY(conn.execute("UPDATE storyboard_scenes SET ordinal = -ordinal WHERE clip_id = ?1 AND ordinal > 0", clip_id));

  auto upsert = TRY(conn.prepare(kSceneUpsert));
  OrdinalPicker ordinals;
  for (const auto& scene : state.scenes) {
    const std::int64_t ordinal = TRY(ordinals.next(scene.no, "scene"));
    auto editable = TRY(editable_motion_to_write(conn, scene));
    auto framing = TRY(framing_to_write(scene));

    auto approved = state.scene_approved.find(scene.id);
    auto note = state.scene_note.find(scene.id);
    auto fix = state.scene_fix.find(scene.id);
    std::string fix_phase = "idle";
    std::optional<std::string> fix_revision;
    if (fix != state.scene_fix.end()) {
      if (!fix->second.phase.empty()) fix_phase = fix->second.phase;
      if (fix->second.revision) fix_revision = revision_to_text(*fix->second.revision);
    }

    upsert.reset();
    TRY(upsert.bind_all(
        scene.id, clip_id, ordinal, scene.title, scene.sketch, scene.vo, scene.why, scene.ai_note, scene.label,
        scene.src.empty() ? std::string(json::enum_name(models::SceneSource::Motion)) : scene.src,
        std::string(models::wire_name(approved != state.scene_approved.end() && approved->second
                                          ? models::Approval::Approved
                                          : models::Approval::Draft)),
        note != state.scene_note.end() ? note->second : std::string(), fix_phase, fix_revision,
        unless_blank(scene.footage_file), scene.footage_start_ms, scene.footage_duration_ms,
        unless_blank(scene.motion_spec_json), editable, voice_mode(scene), scene.voice_direction, framing,
        source_space(scene.framing_space), source_space(scene.motion_space), now, now));
    TRY(upsert.run());
    TRY(save_evidence(conn, scene));
  }
  return {};
}

}  // namespace tovra::bundle
