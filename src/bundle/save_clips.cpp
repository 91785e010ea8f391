// The clips of a bundle: board rows, render-state rows and each clip's state.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "bundle/save.hpp"
#include "db/clips.hpp"
#include "models/aspect.hpp"
#include "text/utf8.hpp"

namespace tovra::bundle {

namespace {

// A clip kept only through its state (for example when its concept was
// unpicked): it stays, off the board, with its work.
ClipRecB fallback_clip(const std::string& id) {
  ClipRecB c;
  c.id = id;
  c.name = id;
  c.status = "draft";
  return c;
}

Result<void> save_overrides(db::Connection& conn, const std::string& clip_id, const ClipStateB& state) {
  std::optional<std::string> aspect;
  if (state.clip_aspect) {
    std::string trimmed(text::trim(*state.clip_aspect));
    if (!trimmed.empty()) {
      TRY(models::validate_aspect(trimmed));
      aspect = std::move(trimmed);
    }
  }
  std::optional<std::string> audio;
  if (state.clip_audio_source && !state.clip_audio_source->empty()) {
    if (*state.clip_audio_source != "app" && *state.clip_audio_source != "own") {
      return fail(AppError::invalid("clip audio source must be app or own"));
    }
    audio = state.clip_audio_source;
  }
  TRY(conn.execute("UPDATE clips SET aspect_ratio_override = ?2, audio_source_override = ?3 WHERE id = ?1", clip_id,
                   aspect, audio));
  return {};
}

}  // namespace

Result<void> save_clip_state(db::Connection& conn, const std::string& clip_id, const ClipStateB& state,
                             std::int64_t now) {
  TRY(save_scenes(conn, clip_id, state, now));
  TRY(save_sound_and_export(conn, clip_id, state, now));
  TRY(save_overrides(conn, clip_id, state));
  return {};
}

Result<void> save_clips(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                        std::int64_t now) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> listed;
  std::unordered_map<std::string, const ClipRecB*> records;
  for (const auto& c : bundle.clips) {
    ids.push_back(c.id);
    listed.insert(c.id);
    records.insert_or_assign(c.id, &c);
  }
  std::vector<std::string> state_only;
  for (const auto& [id, state] : bundle.clip_states) {
    if (!listed.contains(id)) state_only.push_back(id);
  }
  std::sort(state_only.begin(), state_only.end());
  ids.insert(ids.end(), state_only.begin(), state_only.end());
  const std::unordered_set<std::string> keep(ids.begin(), ids.end());

  for (const auto& id : TRY(existing_ids(conn, "SELECT id FROM clips WHERE project_id = ?1", project_id))) {
    if (keep.contains(id)) continue;
    // Motion publications point at their jobs without a delete action and
    // would block the cascade from the clip to its scenes' motion jobs.
    TRY(db::project::remove_motion_outbox_of_clip(conn, id));
    TRY(conn.execute("DELETE FROM clips WHERE id = ?1", id));
  }
  TRY(conn.execute("UPDATE clips SET ordinal = -ordinal WHERE project_id = ?1 AND ordinal > 0", project_id));

  auto concept_count = TRY(conn.prepare("SELECT COUNT(*) FROM concepts WHERE id = ?1 AND project_id = ?2"));
  auto clip_upsert = TRY(conn.prepare(
      "INSERT INTO clips (id, project_id, concept_id, ordinal, name, hook, status, on_board, created_at_ms, "
      "updated_at_ms, parent_clip_id, revision_note, dub_language) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10, ?11, ?12) "
      "ON CONFLICT(id) DO UPDATE SET concept_id = excluded.concept_id, ordinal = excluded.ordinal, "
      "name = excluded.name, hook = excluded.hook, status = excluded.status, on_board = excluded.on_board, "
      "updated_at_ms = excluded.updated_at_ms"));
  auto render_upsert = TRY(conn.prepare(
      "INSERT INTO clip_render_state (clip_id, job_kind, progress_bp, error_message, updated_at_ms) "
      "VALUES (?1, 'render', ?2, ?3, ?4) ON CONFLICT(clip_id, job_kind) DO UPDATE SET "
      "progress_bp = excluded.progress_bp, error_message = excluded.error_message, "
      "updated_at_ms = excluded.updated_at_ms"));

  std::int64_t n = 0;
  for (const auto& id : ids) {
    const bool on_board = listed.contains(id);
    const ClipRecB fallback = fallback_clip(id);
    const ClipRecB& rec = on_board ? *records.at(id) : fallback;

    const std::string candidate = rec.concept_id.value_or(id);
    concept_count.reset();
    TRY(concept_count.bind_all(candidate, project_id));
    TRY(concept_count.step());
    std::optional<std::string> concept_id;
    if (concept_count.int64(0) > 0) concept_id = candidate;

    clip_upsert.reset();
    TRY(clip_upsert.bind_all(id, project_id, concept_id, ++n, rec.name, rec.hook, rec.status, on_board ? 1 : 0, now,
                             rec.parent_clip_id, rec.revision_note, rec.dub_language));
    TRY(clip_upsert.run());

    render_upsert.reset();
    TRY(render_upsert.bind_all(id, std::clamp<std::int64_t>(rec.pct, 0, 100) * 100, rec.fail_reason, now));
    TRY(render_upsert.run());

    auto state = bundle.clip_states.find(id);
    if (state != bundle.clip_states.end()) TRY(save_clip_state(conn, id, state->second, now));
  }
  return {};
}

}  // namespace tovra::bundle
