#include <gtest/gtest.h>

#include <map>

#include "../support/temp_dir.hpp"
#include "db/project_open.hpp"
#include "project_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db {
namespace {

using test::column_names;
using test::strings;

int64_t count(Connection& c, const std::string& sql) {
  return ok(c.query_row(sql, [](Statement& s) { return s.int64(0); }));
}

const std::map<std::string, std::string> kExpectedColumns = {
    {"projects",
     "id,name,brand,salepage_url,footage_folder,product_source,product_text,product_files_json,brief,"
     "production_mode,template_id,aspect_ratio,audio_source,scan_plan,contact_sheet_checked,concept_rounds,ui_phase,"
     "ui_setup_step,ui_max_setup_step,active_clip_id,ui_clip_step,revision,created_at_ms,updated_at_ms,brand_accent,"
     "brand_bg,brand_text,brand_font,brand_font_file,brand_spelling_rule,brand_tone,brand_banned,brand_logo_path,"
     "ai_model,dismissed_concepts_json,look_pack,transitions_allowed_json"},
    {"project_brief_check", "project_id,check_json,updated_at_ms"},
    {"contact_sheet_items",
     "id,project_id,ordinal,source_kind,relative_path,source_url,timestamp_ms,caption,file_size,file_mtime_ms,"
     "content_hash,metadata_json,media_kind,meta_line,user_edited,excluded"},
    {"contact_sheet_page_notes", "item_id,notes_json,updated_at_ms"},
    {"concepts",
     "id,project_id,ordinal,name,hook,mood,visual_direction,selected_rank,generation_id,revision,created_at_ms,"
     "updated_at_ms,custom_hook,footage_used,footage_total,footage_tags_json,plan_json"},
    {"clips",
     "id,project_id,concept_id,ordinal,name,hook,current_step,status,revision,created_at_ms,updated_at_ms,on_board,"
     "storyboard_changed_at_ms,parent_clip_id,revision_note,dub_language,dub_cast_confirmed_json,"
     "aspect_ratio_override,audio_source_override,look_pack_override,transitions_allowed_override_json"},
    {"clip_render_state",
     "clip_id,job_kind,current_job_id,status,progress_bp,input_revision,output_relpath,error_code,error_message,"
     "updated_at_ms,master_silent"},
    {"removed_render_states",
     "clip_id,job_kind,current_job_id,status,progress_bp,input_revision,output_relpath,error_code,error_message,"
     "updated_at_ms,master_silent"},
    {"removed_render_results", "clip_id,original_path,archived_path,clip_status,clip_step,deleted_revision"},
    {"clip_export_state",
     "clip_id,exported_kind,capcut_draft_at,pumped_aspects_json,variations_json,updated_at_ms,output_fps"},
    {"clip_import_cuts", "clip_id,source_relpath,source_hash,cut_points_json,created_at_ms"},
    {"clip_design_systems", "clip_id,summary,fonts_json,source_scene_no,design_job_id,created_at_ms,updated_at_ms"},
    {"storyboard_scenes",
     "id,clip_id,ordinal,title,voiceover,rationale,source_kind,source_reason,source_asset_id,motion_spec_json,"
     "approval_state,user_note,revision,created_at_ms,updated_at_ms,sketch,ai_note,source_label,fix_phase,"
     "fix_revision_json,footage_relpath,footage_start_ms,footage_duration_ms,vo_relpath,vo_duration_ms,vo_voice_id,"
     "vo_generated_at_ms,editable_motion_json,voice_mode,voice_direction,cutout_json,framing_json,framing_space,"
     "motion_space,camera_json,sound_from_json"},
    {"scene_source_evidence", "scene_id,source_hash,frame_ids_json,start_ms,end_ms"},
    {"clip_audio",
     "clip_id,tts_voice_id,tts_config_json,bgm_id,bgm_source_url,bgm_license_ref,sfx_json,approval_state,revision,"
     "updated_at_ms,vo_total_ms,vo_generated_at_ms,vo_model,bgm_offset_db,skip_voiceover,imported_narration_json"},
    {"own_voice_takes", "clip_id,relpath,recorded_at_ms"},
    {"subtitle_tracks",
     "clip_id,enabled,position,generation_revision,approval_state,updated_at_ms,studio_document_json,studio_revision,"
     "studio_sync_hash,timeline_mode,kept_style_json,default_style_version"},
    {"subtitle_cues",
     "id,clip_id,ordinal,start_ms,end_ms,text,word_count,count_algo_version,approval_state,ai_retry_count,revision,"
     "updated_at_ms"},
    {"subtitle_reviews",
     "job_id,clip_id,base_json,evidence_json,proposal_json,summary,render_revision,state,created_at_ms"},
    {"cut_reviews", "job_id,clip_id,base_json,proposal_json,summary,created_at_ms"},
    {"cut_review_evidence", "job_id,scene_id"},
    {"dub_characters", "id,name,gender,profile,created_at_ms"},
    {"dub_cast_voices", "character_id,language,voice_id,reference_line_id"},
    {"dub_lines",
     "clip_id,id,ordinal,src_start_ms,src_end_ms,speech_start_ms,character_id,source_text,text,speak_as,delivery,"
     "direction,vo_relpath,vo_duration_ms,placed_start_ms,gain_db,lufs,duck_db"},
    {"dub_stems", "clip_id,ordinal,source_relpath,start_ms,end_ms,vocals_relpath,ambient_relpath"},
    {"motion_jobs",
     "id,project_id,clip_id,scene_id,parent_chat_id,parent_task_id,parent_run_id,control_generation,"
     "contract_revision,contract_hash,contract_json,state,latest_candidate_id,accepted_candidate_id,created_at_ms,"
     "updated_at_ms,started_at_ms,interrupted_at_ms,attention_reason"},
    {"motion_candidates",
     "id,job_id,contract_revision,contract_hash,source_hash,composition_json,notes,created_at_ms"},
    {"motion_evidence", "id,candidate_id,manifest_json,created_at_ms"},
    {"motion_reviews",
     "attempt_id,job_id,candidate_id,evidence_id,request_hash,receipt_json,outcome,actual_model,critique_json,"
     "created_at_ms,updated_at_ms"},
    {"motion_publication_outbox", "id,job_id,payload_json,created_at_ms"},
    {"outbox", "id,event_type,payload_json,created_at_ms,delivered_at_ms"},
    {"schema_migrations", "version,name,applied_at_ms"},
};

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

TEST(ProjectSchema, FreshDatabaseHasEveryTableColumnTriggerAndIndex) {
  test::TempDir dir;
  auto path = dir.path() / "footage" / "Tovra" / "project.sqlite3";
  auto c = ok(open_project(path));

  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), 50);
  EXPECT_EQ(count(c, "SELECT MAX(version) FROM schema_migrations"), 50);
  EXPECT_EQ(count(c, "SELECT COUNT(DISTINCT applied_at_ms) FROM schema_migrations"), 1);
  EXPECT_EQ(strings(c, "SELECT name FROM schema_migrations WHERE version IN (1, 24, 50) ORDER BY version"),
            (std::vector<std::string>{"project_init", "custom_aspect", "own_voice_takes"}));
  EXPECT_EQ(strings(c, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
  EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(c, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(count(c, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "project.pre-migrate-0.bak"));

  auto tables = strings(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  std::vector<std::string> expected_tables;
  for (const auto& [name, cols] : kExpectedColumns) expected_tables.push_back(name);
  EXPECT_EQ(tables, expected_tables);
  for (const auto& [name, cols] : kExpectedColumns) EXPECT_EQ(joined(column_names(c, name)), cols) << name;

  EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (std::vector<std::string>{"storyboard_accounting_delete", "storyboard_accounting_insert",
                                      "storyboard_accounting_update"}));
  EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"motion_one_active_scene", "outbox_pending", "subtitle_reviews_clip"}));

  // Strict tables and the plain ones.
  auto strict = strings(c, "SELECT name FROM pragma_table_list WHERE strict = 1 AND schema = 'main' ORDER BY name");
  for (const char* plain : {"removed_render_states", "removed_render_results", "scene_source_evidence", "cut_reviews",
                            "cut_review_evidence", "dub_characters", "dub_cast_voices", "dub_lines", "dub_stems",
                            "own_voice_takes"})
    EXPECT_EQ(std::count(strict.begin(), strict.end(), plain), 0) << plain;
  for (const char* s : {"projects", "clips", "storyboard_scenes", "clip_render_state", "motion_jobs", "subtitle_cues"})
    EXPECT_EQ(std::count(strict.begin(), strict.end(), s), 1) << s;

  // The archive copy of render state carries types only.
  EXPECT_EQ(strings(c, "SELECT type FROM pragma_table_info('removed_render_states') ORDER BY cid"),
            (std::vector<std::string>{"TEXT", "TEXT", "TEXT", "TEXT", "INT", "INT", "TEXT", "TEXT", "TEXT", "INT",
                                      "INTEGER"}));
}

TEST(ProjectSchema, ReopeningCurrentDatabaseChangesNothing) {
  test::TempDir dir;
  auto path = dir.path() / "Tovra" / "project.sqlite3";
  { auto c = ok(open_project(path)); }
  auto before = [&] {
    auto c = ok(Connection::open(path));
    return strings(c, "SELECT version || ':' || applied_at_ms FROM schema_migrations ORDER BY version");
  }();
  auto c = ok(open_project(path));
  EXPECT_EQ(strings(c, "SELECT version || ':' || applied_at_ms FROM schema_migrations ORDER BY version"), before);
  int backups = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    if (e.path().extension() == ".bak") ++backups;
  EXPECT_EQ(backups, 0);
}

TEST(ProjectSchema, NewerDatabaseRefused) {
  test::TempDir dir;
  auto path = dir.path() / "project.sqlite3";
  {
    auto c = ok(Connection::open(path));
    ASSERT_TRUE(migrations::current_version(c).has_value());
    ok(c.exec("INSERT INTO schema_migrations VALUES (51, 'future', 1)"));
  }
  auto r = open_project(path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "invalid: database schema version 51 is newer than this app supports (50); update Tovra");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "project.pre-migrate-51.bak"));
}

TEST(ProjectSchema, FolderThatCannotBeCreatedIsIoError) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");
  auto r = open_project(dir.path() / "file" / "Tovra" / "project.sqlite3");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
}

TEST(ProjectSchema, UpgradeBackupsKeepThreeNewest) {
  test::TempDir dir;
  auto path = dir.path() / "project.sqlite3";
  { auto c = test::project_db_at(path, 45); }
  for (const char* name : {"project.pre-migrate-37.bak", "project.pre-migrate-38.bak", "project.pre-migrate-40.bak",
                           "project.pre-migrate-41.bak", "project.pre-migrate-x.bak"})
    test::write_file(dir.path() / name, "old");
  auto c = ok(open_project(path));
  EXPECT_EQ(count(c, "SELECT MAX(version) FROM schema_migrations"), 50);
  for (const char* kept : {"project.pre-migrate-45.bak", "project.pre-migrate-41.bak", "project.pre-migrate-40.bak",
                           "project.pre-migrate-x.bak"})
    EXPECT_TRUE(std::filesystem::exists(dir.path() / kept)) << kept;
  for (const char* gone : {"project.pre-migrate-38.bak", "project.pre-migrate-37.bak"})
    EXPECT_FALSE(std::filesystem::exists(dir.path() / gone)) << gone;
  auto copy = ok(Connection::open(dir.path() / "project.pre-migrate-45.bak"));
  EXPECT_EQ(ok(migrations::current_version(copy)), 45);
}

TEST(ProjectSchema, ChecksCascadesAndStoryboardTriggers) {
  test::TempDir dir;
  auto c = ok(open_project(dir.path() / "project.sqlite3"));
  ok(c.exec("PRAGMA synchronous = OFF"));
  ok(c.exec(R"SQL(
INSERT INTO projects (id, name, aspect_ratio, created_at_ms, updated_at_ms) VALUES ('p', 'P', '4:5', 1, 1);
INSERT INTO concepts (id, project_id, ordinal, name, created_at_ms, updated_at_ms) VALUES ('c', 'p', 1, 'C', 1, 1);
INSERT INTO clips (id, project_id, concept_id, ordinal, name, created_at_ms, updated_at_ms)
  VALUES ('k', 'p', 'c', 1, 'K', 1, 1), ('k2', 'p', NULL, 2, 'K2', 1, 1);
INSERT INTO storyboard_scenes (id, clip_id, ordinal, created_at_ms, updated_at_ms) VALUES ('s', 'k', 1, 1, 1);
)SQL"));
  EXPECT_FALSE(c.exec("INSERT INTO projects (id, name, aspect_ratio, created_at_ms, updated_at_ms) "
                      "VALUES ('q', 'Q', '', 1, 1)")
                   .has_value());
  for (int fps : {12, 60}) {
    EXPECT_TRUE(c.execute("INSERT OR REPLACE INTO clip_export_state (clip_id, updated_at_ms, output_fps) VALUES "
                          "('k2', 1, ?1)",
                          fps)
                    .has_value());
  }
  for (int fps : {11, 61}) {
    EXPECT_FALSE(c.execute("INSERT OR REPLACE INTO clip_export_state (clip_id, updated_at_ms, output_fps) VALUES "
                           "('k2', 1, ?1)",
                           fps)
                     .has_value());
  }

  // Approval alone is no storyboard change; a title is, at least up to now.
  ok(c.exec("UPDATE clips SET storyboard_changed_at_ms = 5 WHERE id = 'k'"));
  ok(c.exec("UPDATE storyboard_scenes SET approval_state = 'approved'"));
  EXPECT_EQ(count(c, "SELECT storyboard_changed_at_ms FROM clips WHERE id = 'k'"), 5);
  ok(c.exec("UPDATE storyboard_scenes SET title = 'T'"));
  EXPECT_GT(count(c, "SELECT storyboard_changed_at_ms FROM clips WHERE id = 'k'"), 1'000'000'000'000);
  ok(c.exec("UPDATE clips SET storyboard_changed_at_ms = 0 WHERE id = 'k'; DELETE FROM storyboard_scenes"));
  EXPECT_GE(count(c, "SELECT storyboard_changed_at_ms FROM clips WHERE id = 'k'"), 1);

  // One active motion job per task and scene; finished ones may repeat.
  ok(c.exec("INSERT INTO storyboard_scenes (id, clip_id, ordinal, created_at_ms, updated_at_ms) VALUES "
         "('s1', 'k', 1, 1, 1), ('s2', 'k', 2, 1, 1)"));
  auto job = [&](const char* id, const char* scene, const char* state) {
    return c.execute(
        "INSERT INTO motion_jobs (id, project_id, clip_id, scene_id, parent_chat_id, parent_task_id, parent_run_id, "
        "control_generation, contract_revision, contract_hash, contract_json, state, created_at_ms, updated_at_ms) "
        "VALUES (?1, 'p', 'k', ?2, 'chat', 'task', 'run', 1, 1, 'h', '{}', ?3, 1, 1)",
        id, scene, state);
  };
  EXPECT_TRUE(job("j1", "s1", "queued").has_value());
  EXPECT_TRUE(job("j2", "s2", "rendering").has_value());
  EXPECT_FALSE(job("j3", "s1", "ready").has_value());
  EXPECT_TRUE(job("j4", "s1", "failed").has_value());
  EXPECT_TRUE(job("j5", "s1", "published").has_value());

  // Deleting a clip cascades to its own rows; rows without a key stay.
  ok(c.exec(R"SQL(
INSERT INTO clip_audio (clip_id, updated_at_ms) VALUES ('k', 1);
INSERT INTO subtitle_tracks (clip_id, updated_at_ms) VALUES ('k', 1);
INSERT INTO clip_render_state (clip_id, updated_at_ms) VALUES ('k', 1);
INSERT INTO own_voice_takes VALUES ('k', 'a.wav', 1);
INSERT INTO cut_reviews (job_id, clip_id, base_json, created_at_ms) VALUES ('j', 'k', '[]', 1);
)SQL"));
  ok(c.exec("DELETE FROM motion_jobs; DELETE FROM clips WHERE id = 'k'"));
  for (const char* t : {"storyboard_scenes", "clip_audio", "subtitle_tracks", "clip_render_state"})
    EXPECT_EQ(count(c, std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM own_voice_takes"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM cut_reviews"), 1);
  ok(c.exec("DELETE FROM concepts"));
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM clips WHERE concept_id IS NULL"), 1);
}

}  // namespace
}  // namespace tovra::db
