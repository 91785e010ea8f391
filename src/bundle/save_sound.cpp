// A clip's sound row, subtitle track (with its cues) and export row.
#include <algorithm>
#include <cmath>

#include "bundle/save.hpp"
#include "json/codec.hpp"

namespace tovra::bundle {

namespace {

constexpr double kDefaultMusicDb = -12.0;

double music_level(const std::optional<double>& offset) {
  if (!offset || !std::isfinite(*offset)) return kDefaultMusicDb;
  return std::clamp(*offset, -30.0, -4.0);
}

Result<bool> row_exists(db::Connection& conn, const char* sql, const std::string& clip_id) {
  auto found = TRY(conn.query_optional(sql, [](db::Statement&) { return true; }, clip_id));
  return found.has_value();
}

// The subtitle studio owns a clip's final subtitles once it holds a document
// in the "final" timeline; the bundle then leaves track and cues alone.
Result<bool> studio_owns_subtitles(db::Connection& conn, const std::string& clip_id) {
  auto owned = TRY(conn.query_optional(
      "SELECT studio_document_json IS NOT NULL AND timeline_mode = 'final' FROM subtitle_tracks WHERE clip_id = ?1",
      [](db::Statement& s) { return s.int64(0) != 0; }, clip_id));
  return owned.value_or(false);
}

}  // namespace

Result<void> save_sound_and_export(db::Connection& conn, const std::string& clip_id, const ClipStateB& state,
                                   std::int64_t now) {
  std::optional<std::string> narration;
  if (state.imported_narration) {
    TRY(state.imported_narration->validate());
    narration = json::to_compact(*state.imported_narration);
  }

  const bool exists = TRY(row_exists(conn, "SELECT 1 FROM clip_audio WHERE clip_id=?1", clip_id));
  const double level = music_level(state.bgm_offset_db);
  const bool level_set = state.bgm_offset_db && std::isfinite(*state.bgm_offset_db) && level != kDefaultMusicDb;
  if (state.vo || state.bgm || !state.sfx.empty() || state.skip_voiceover || narration || exists || level_set) {
    // A stored imported narration is never erased by a save without one.
    TRY(conn.execute(
        "INSERT INTO clip_audio (clip_id, tts_voice_id, bgm_id, sfx_json, bgm_offset_db, updated_at_ms, "
        "skip_voiceover, imported_narration_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(clip_id) DO UPDATE SET tts_voice_id = excluded.tts_voice_id, bgm_id = excluded.bgm_id, "
        "sfx_json = excluded.sfx_json, bgm_offset_db = excluded.bgm_offset_db, updated_at_ms = excluded.updated_at_ms, "
        "skip_voiceover = excluded.skip_voiceover, "
        "imported_narration_json = COALESCE(excluded.imported_narration_json, clip_audio.imported_narration_json)",
        clip_id, state.vo, state.bgm, json::to_compact(state.sfx), level, now, state.skip_voiceover ? 1 : 0,
        narration));
  }

  if (!TRY(studio_owns_subtitles(conn, clip_id))) {
    TRY(conn.execute(
        "INSERT INTO subtitle_tracks (clip_id, enabled, position, updated_at_ms) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(clip_id) DO UPDATE SET enabled = excluded.enabled, position = excluded.position, "
        "updated_at_ms = excluded.updated_at_ms",
        clip_id, state.subtitle_on ? 1 : 0, state.subtitle_pos.empty() ? std::string("bottom") : state.subtitle_pos,
        now));
    TRY(save_cues(conn, clip_id, state, now));
  }

  TRY(conn.execute(
      "INSERT INTO clip_export_state (clip_id, exported_kind, capcut_draft_at, pumped_aspects_json, variations_json, "
      "updated_at_ms, output_fps) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT(clip_id) DO UPDATE SET exported_kind = excluded.exported_kind, "
      "capcut_draft_at = excluded.capcut_draft_at, pumped_aspects_json = excluded.pumped_aspects_json, "
      "variations_json = excluded.variations_json, updated_at_ms = excluded.updated_at_ms, "
      "output_fps = excluded.output_fps",
      clip_id, state.exported.empty() ? std::string("none") : state.exported, state.capcut_draft_at,
      json::to_compact(state.pumped_aspects), variations_to_text(state.variations), now, state.output_fps));
  return {};
}

}  // namespace tovra::bundle
