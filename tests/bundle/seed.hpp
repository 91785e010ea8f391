// Rows written straight into a project database, for the bundle load and save
// tests and the bundle benchmark (no test framework needed here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace tovra::test::seed {

inline void sheet_item(db::Connection& c, const std::string& pid, const std::string& id, std::int64_t ordinal,
                       const std::optional<std::string>& relpath, const std::string& caption = "",
                       int user_edited = 0, int excluded = 0, const std::string& source_kind = "footage",
                       const std::string& media_kind = "video") {
  c.execute("INSERT INTO contact_sheet_items (id, project_id, ordinal, source_kind, media_kind, meta_line, "
            "relative_path, caption, user_edited, excluded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            id, pid, ordinal, source_kind, media_kind, "meta " + id, relpath, caption, user_edited, excluded)
      .value();
}

inline void concept_row(db::Connection& c, const std::string& pid, const std::string& id, std::int64_t ordinal,
                        std::optional<std::int64_t> rank = std::nullopt, const std::string& custom = "",
                        const std::string& plan_json = "[]") {
  c.execute("INSERT INTO concepts (id, project_id, ordinal, name, hook, mood, visual_direction, selected_rank, "
            "custom_hook, plan_json, created_at_ms, updated_at_ms) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9, 5, 5)",
            id, pid, ordinal, "Concept " + id, "hook " + id, "calm", rank, custom, plan_json)
      .value();
}

inline void clip_row(db::Connection& c, const std::string& pid, const std::string& id, std::int64_t ordinal,
                     int on_board = 1, const std::optional<std::string>& concept_id = std::nullopt,
                     const std::string& status = "draft") {
  c.execute("INSERT INTO clips (id, project_id, concept_id, ordinal, name, hook, status, on_board, created_at_ms, "
            "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 5, 5)",
            id, pid, concept_id, ordinal, "Clip " + id, "hook " + id, status, on_board)
      .value();
}

inline void render_state(db::Connection& c, const std::string& clip_id, std::int64_t progress_bp,
                         const std::optional<std::string>& error = std::nullopt,
                         const std::optional<std::string>& output = std::nullopt) {
  c.execute("INSERT INTO clip_render_state (clip_id, job_kind, progress_bp, error_message, output_relpath, "
            "updated_at_ms) VALUES (?1, 'render', ?2, ?3, ?4, 5)",
            clip_id, progress_bp, error, output)
      .value();
}

inline void scene_row(db::Connection& c, const std::string& clip_id, const std::string& id, std::int64_t ordinal,
                      const std::string& src = "motion", const char* approval = "draft",
                      const std::optional<std::string>& footage = std::nullopt,
                      std::optional<std::int64_t> start = std::nullopt,
                      std::optional<std::int64_t> duration = std::nullopt) {
  c.execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, title, sketch, voiceover, rationale, source_kind, "
            "approval_state, user_note, footage_relpath, footage_start_ms, footage_duration_ms, created_at_ms, "
            "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 7, 7)",
            id, clip_id, ordinal, "Title " + id, "sketch " + id, "voice " + id, "why " + id, src, approval,
            "note " + id, footage, start, duration)
      .value();
}

inline void cue_row(db::Connection& c, const std::string& clip_id, const std::string& id, std::int64_t ordinal,
                    std::int64_t start, std::int64_t end, const std::string& text, const char* approval = "draft",
                    std::int64_t tries = 0, std::int64_t words = 1) {
  c.execute("INSERT INTO subtitle_cues (id, clip_id, ordinal, start_ms, end_ms, text, word_count, approval_state, "
            "ai_retry_count, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 7)",
            id, clip_id, ordinal, start, end, text, words, approval, tries)
      .value();
}

// One project of `clips` clips, each with `scenes` footage/motion scenes and
// `cues` cues, a sound row, a subtitle track and an export row.
inline void large_project(db::Connection& c, const std::string& pid, int clips, int scenes, int cues) {
  c.exec("BEGIN").value();
  for (int k = 0; k < clips; ++k) {
    std::string clip = "clip-" + std::to_string(k);
    clip_row(c, pid, clip, k + 1);
    render_state(c, clip, 2500);
    for (int s = 0; s < scenes; ++s) {
      std::string id = clip + "-s" + std::to_string(s);
      if (s % 2 == 0) scene_row(c, clip, id, s + 1, "footage", "approved", "day1/take" + std::to_string(s) + ".mp4",
                                1000 * s, 1500);
      else scene_row(c, clip, id, s + 1, "motion");
    }
    for (int q = 0; q < cues; ++q) {
      cue_row(c, clip, clip + "-c" + std::to_string(q), q + 1, 1000 * q, 1000 * q + 900,
              "cue text number " + std::to_string(q), q % 3 == 0 ? "approved" : "draft", q % 4, 4);
    }
    c.execute("INSERT INTO clip_audio (clip_id, tts_voice_id, bgm_offset_db, updated_at_ms) VALUES (?1, 'v1', -9.5, 7)",
              clip)
        .value();
    c.execute("INSERT INTO subtitle_tracks (clip_id, enabled, position, updated_at_ms) VALUES (?1, 1, 'top', 7)", clip)
        .value();
    c.execute("INSERT INTO clip_export_state (clip_id, exported_kind, updated_at_ms) VALUES (?1, 'mp4', 7)", clip)
        .value();
  }
  c.exec("COMMIT").value();
}

}  // namespace tovra::test::seed
