#include "bundle/clip_state_load.hpp"

#include <algorithm>
#include <cmath>

#include "bundle/font_diagnostics.hpp"
#include "bundle/load_columns.hpp"
#include "bundle/load_json.hpp"
#include "log.hpp"
#include "models/approval.hpp"
#include "models/scene_source.hpp"
#include "render/editable_motion/document.hpp"

namespace tovra::bundle {

namespace {

constexpr const char* kScenesSql =
    "SELECT s.id, s.ordinal, s.title, s.sketch, s.voiceover, s.rationale, s.ai_note, s.source_label, "
    "s.source_kind, s.approval_state, s.user_note, s.fix_phase, s.fix_revision_json, s.footage_relpath, "
    "s.footage_start_ms, s.footage_duration_ms, s.updated_at_ms, s.motion_spec_json, s.editable_motion_json, "
    "(SELECT e.source_hash FROM scene_source_evidence e WHERE e.scene_id = s.id), "
    "(SELECT e.frame_ids_json FROM scene_source_evidence e WHERE e.scene_id = s.id), "
    "s.voice_mode, s.voice_direction, s.framing_json, s.framing_space, s.motion_space "
    "FROM storyboard_scenes s WHERE s.clip_id = ?1 ORDER BY s.ordinal";

struct SceneRow {
  SceneB scene;
  bool approved = false;
  std::string note;
  SceneFixB fix;
};

Result<SceneRow> read_scene(const db::Statement& st) {
  using namespace column;
  SceneRow row;
  SceneB& s = row.scene;
  s.id = TRY(text(st, 0));
  s.no = TRY(integer(st, 1));
  s.title = TRY(text(st, 2));
  s.sketch = TRY(text(st, 3));
  s.vo = TRY(text(st, 4));
  s.why = TRY(text(st, 5));
  s.ai_note = TRY(text(st, 6));
  s.label = TRY(text(st, 7));
  s.src = TRY(text(st, 8));
  row.approved = models::approval_named(TRY(text(st, 9))) == models::Approval::Approved;
  row.note = TRY(text(st, 10));
  row.fix.phase = TRY(text(st, 11));
  if (auto rev = TRY(opt_text(st, 12))) {
    if (auto parsed = revision_from_text(*rev)) row.fix.revision = std::move(*parsed);
  }
  s.footage_file = TRY(opt_text(st, 13));
  s.footage_start_ms = TRY(opt_integer(st, 14));
  s.footage_duration_ms = TRY(opt_integer(st, 15));
  std::int64_t updated_at_ms = TRY(integer(st, 16));
  std::string motion_spec = TRY(text(st, 17));
  s.editable_motion_json = TRY(opt_text(st, 18));
  s.source_hash = TRY(opt_text(st, 19));
  if (auto frames = TRY(opt_text(st, 20))) s.frame_ids = parse_string_vec(*frames);
  s.voice = TRY(opt_text(st, 21));
  s.voice_direction = TRY(opt_text(st, 22));
  s.framing_json = TRY(opt_text(st, 23));
  s.framing_space = TRY(opt_text(st, 24));
  s.motion_space = TRY(opt_text(st, 25));

  if (!s.editable_motion_json) {
    s.editable_motion_json =
        default_editable_motion(s.src, s.footage_file, s.footage_start_ms, s.footage_duration_ms);
  }
  s.preview_revision = preview_revision(updated_at_ms, s.src, s.footage_file, s.footage_start_ms,
                                        s.footage_duration_ms, motion_spec, s.editable_motion_json, s.framing_json);
  s.motion_spec_json = std::move(motion_spec);
  return row;
}

Result<void> load_scenes(db::Connection& conn, const std::string& clip_id, ClipStateB& state) {
  auto st = TRY(conn.prepare(kScenesSql));
  TRY(st.bind(1, clip_id));
  std::vector<SceneRow> rows;
  while (TRY(st.step())) rows.push_back(TRY(read_scene(st)));
  for (auto& row : rows) {
    const std::string& id = row.scene.id;
    state.scene_approved.insert_or_assign(id, row.approved);
    state.scene_note.insert_or_assign(id, std::move(row.note));
    state.scene_fix.insert_or_assign(id, std::move(row.fix));
    state.scenes.push_back(std::move(row.scene));
  }
  state.font_diagnostics = clip_font_diagnostics(state.scenes);
  return {};
}

Result<void> load_sound(db::Connection& conn, const std::string& clip_id, ClipStateB& state) {
  using namespace column;
  auto st = TRY(conn.prepare(
      "SELECT tts_voice_id, bgm_id, sfx_json, bgm_offset_db, skip_voiceover, imported_narration_json "
      "FROM clip_audio WHERE clip_id = ?1"));
  TRY(st.bind(1, clip_id));
  if (!TRY(st.step())) return {};
  state.vo = TRY(opt_text(st, 0));
  state.bgm = TRY(opt_text(st, 1));
  state.sfx = parse_map(TRY(text(st, 2)));
  state.bgm_offset_db = read_bgm_offset(TRY(real(st, 3)));
  state.skip_voiceover = TRY(flag(st, 4));
  if (auto narration = TRY(opt_text(st, 5))) {
    auto parsed = json::read_text<render::imported_audio::ImportedNarration>(*narration);
    if (parsed) {
      state.imported_narration = std::move(*parsed);
    } else {
      // The stored text stays as it is (a save never erases it); the clip
      // just shows no narration until it is imported again.
      log::warn("tovra::bundle", "clip " + clip_id + ": stored imported narration is unreadable and is shown as absent (" +
                              parsed.error().display() + ")");
    }
  }
  return {};
}

Result<void> load_subtitle_track(db::Connection& conn, const std::string& clip_id, ClipStateB& state) {
  auto st = TRY(conn.prepare("SELECT enabled, position FROM subtitle_tracks WHERE clip_id = ?1"));
  TRY(st.bind(1, clip_id));
  if (!TRY(st.step())) return {};
  state.subtitle_on = TRY(column::flag(st, 0));
  state.subtitle_pos = TRY(column::text(st, 1));
  return {};
}

Result<void> load_cues(db::Connection& conn, const std::string& clip_id, ClipStateB& state) {
  using namespace column;
  auto st = TRY(conn.prepare(
      "SELECT id, ordinal, start_ms, end_ms, text, word_count, approval_state, ai_retry_count "
      "FROM subtitle_cues WHERE clip_id = ?1 ORDER BY ordinal"));
  TRY(st.bind(1, clip_id));
  std::vector<CueB> cues;
  while (TRY(st.step())) {
    CueB c;
    c.id = TRY(text(st, 0));
    c.ordinal = TRY(integer(st, 1));
    c.start_ms = TRY(integer(st, 2));
    c.end_ms = TRY(integer(st, 3));
    c.text = TRY(text(st, 4));
    c.words = TRY(integer(st, 5));
    const auto approval = models::approval_named(TRY(text(st, 6)));
    c.approved = approval == models::Approval::Approved;
    c.rejected = approval == models::Approval::Rejected;
    c.tries = TRY(integer(st, 7));
    cues.push_back(std::move(c));
  }
  for (const auto& c : cues) {
    state.sub_approved.insert_or_assign(c.id, c.approved);
    state.sub_text.insert_or_assign(c.id, c.text);
    if (c.tries > 0) state.sub_tries.insert_or_assign(c.id, c.tries);
  }
  state.cues = std::move(cues);
  return {};
}

Result<void> load_export(db::Connection& conn, const std::string& clip_id, ClipStateB& state) {
  using namespace column;
  auto st = TRY(conn.prepare(
      "SELECT exported_kind, capcut_draft_at, pumped_aspects_json, variations_json, output_fps "
      "FROM clip_export_state WHERE clip_id = ?1"));
  TRY(st.bind(1, clip_id));
  if (!TRY(st.step())) return {};
  state.exported = TRY(text(st, 0));
  state.capcut_draft_at = TRY(opt_text(st, 1));
  state.pumped_aspects = parse_map(TRY(text(st, 2)));
  auto variations = variations_from_text(TRY(text(st, 3)));
  if (variations) state.variations = std::move(*variations);
  state.output_fps = TRY(opt_integer(st, 4));
  return {};
}

Result<void> load_overrides(db::Connection& conn, const std::string& clip_id, ClipStateB& state) {
  auto st = TRY(conn.prepare("SELECT aspect_ratio_override, audio_source_override FROM clips WHERE id = ?1"));
  TRY(st.bind(1, clip_id));
  if (!TRY(st.step())) return {};
  state.clip_aspect = TRY(column::opt_text(st, 0));
  state.clip_audio_source = TRY(column::opt_text(st, 1));
  return {};
}

}  // namespace

std::optional<std::string> default_editable_motion(const std::string& source_kind,
                                                   const std::optional<std::string>& footage_relpath,
                                                   const std::optional<std::int64_t>& footage_start_ms,
                                                   const std::optional<std::int64_t>& footage_duration_ms) {
  if (!models::shows_footage(source_kind)) return std::nullopt;
  if (!footage_relpath || !footage_start_ms || !footage_duration_ms) return std::nullopt;
  auto plain = render::editable_motion::EditableMotion::plain(*footage_relpath, *footage_start_ms,
                                                              *footage_duration_ms);
  if (!plain) return std::nullopt;
  return render::editable_motion::to_compact_text(*plain);
}

std::string preview_revision(std::int64_t updated_at_ms, const std::string& source_kind,
                             const std::optional<std::string>& footage_relpath,
                             const std::optional<std::int64_t>& footage_start_ms,
                             const std::optional<std::int64_t>& footage_duration_ms,
                             const std::string& motion_spec_json,
                             const std::optional<std::string>& editable_motion_json,
                             const std::optional<std::string>& framing_json) {
  std::string out = std::to_string(updated_at_ms);
  out += ':';
  out += source_kind;
  out += ':';
  out += footage_relpath.value_or("");
  out += ':';
  out += std::to_string(footage_start_ms.value_or(-1));
  out += ':';
  out += std::to_string(footage_duration_ms.value_or(-1));
  out += ':';
  out += motion_spec_json;
  out += ':';
  out += editable_motion_json.value_or("");
  if (framing_json) {
    out += ':';
    out += *framing_json;
  }
  return out;
}

std::optional<double> read_bgm_offset(double stored) {
  double v = std::isfinite(stored) ? std::clamp(stored, -30.0, -4.0) : -12.0;
  if (std::fabs(v - -12.0) <= 1e-9) return std::nullopt;
  return v;
}

Result<ClipStateB> load_clip_state(db::Connection& conn, const std::string& clip_id) {
  ClipStateB state = ClipStateB::fresh();
  TRY(load_scenes(conn, clip_id, state));
  TRY(load_sound(conn, clip_id, state));
  TRY(load_subtitle_track(conn, clip_id, state));
  TRY(load_cues(conn, clip_id, state));
  TRY(load_export(conn, clip_id, state));
  TRY(load_overrides(conn, clip_id, state));
  return state;
}

}  // namespace tovra::bundle
