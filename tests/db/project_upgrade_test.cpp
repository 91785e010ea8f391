#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "db/project_open.hpp"
#include "project_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db {
namespace {

using test::strings;

int64_t count(Connection& c, const std::string& sql) {
  return ok(c.query_row(sql, [](Statement& s) { return s.int64(0); }));
}

// A project as the first schema version stored it.
void fill_version_one(Connection& c) {
  ok(c.exec(R"SQL(
INSERT INTO projects (id, name, brand, salepage_url, production_mode, template_id, aspect_ratio, audio_source,
  scan_plan, contact_sheet_checked, ui_phase, ui_setup_step, ui_max_setup_step, active_clip_id, concept_custom,
  revision, created_at_ms, updated_at_ms)
VALUES ('p1', 'Old project', 'Acme', 'https://acme.example', 'footage', 'tpl', '1:1', 'own', 'all', 1, 'export',
  3, 5, 'k1', 'text that is dropped', 7, 100, 200);
INSERT INTO contact_sheet_items (id, project_id, ordinal, source_kind, relative_path, caption, metadata_json)
VALUES ('i1', 'p1', 1, 'footage', 'a.mp4', 'first', '{"w":1}');
INSERT INTO concepts (id, project_id, ordinal, name, hook, created_at_ms, updated_at_ms)
VALUES ('c1', 'p1', 1, 'Concept', 'Hook', 10, 11);
INSERT INTO clips (id, project_id, concept_id, ordinal, name, hook, current_step, status, revision, created_at_ms,
  updated_at_ms)
VALUES ('k1', 'p1', 'c1', 1, 'Clip one', 'h1', 'render', 'done', 4, 20, 21),
       ('k2', 'p1', NULL, 2, 'Clip two', '', 'storyboard', 'draft', 0, 22, 23);
INSERT INTO storyboard_scenes (id, clip_id, ordinal, title, source_kind, motion_spec_json, approval_state,
  created_at_ms, updated_at_ms)
VALUES ('s1', 'k1', 1, 'Open', 'footage', '{"a":1}', 'approved', 30, 5000),
       ('s2', 'k1', 2, 'Close', 'motion', '{}', 'draft', 31, 7000);
INSERT INTO clip_audio (clip_id, tts_voice_id, updated_at_ms) VALUES ('k1', 'voice-a', 40);
INSERT INTO subtitle_tracks (clip_id, position, updated_at_ms) VALUES ('k1', 'top', 50);
INSERT INTO subtitle_cues (id, clip_id, ordinal, start_ms, end_ms, text, updated_at_ms)
VALUES ('cue-1', 'k1', 1, 0, 900, 'hello', 60);
INSERT INTO clip_render_state (clip_id, job_kind, status, progress_bp, output_relpath, updated_at_ms)
VALUES ('k1', 'render', 'completed', 10000, 'Tovra/renders/k1.mp4', 70);
INSERT INTO outbox (id, event_type, payload_json, created_at_ms) VALUES ('o1', 'render', '{}', 80);
)SQL"));
}

TEST(ProjectUpgrade, VersionOneWithDataMatchesFreshSchemaAndKeepsData) {
  test::TempDir dir;
  auto old_path = dir.path() / "old" / "project.sqlite3";
  std::filesystem::create_directories(old_path.parent_path());
  {
    auto c = test::project_db_at(old_path, 1);
    fill_version_one(c);
  }
  auto upgraded = ok(open_project(old_path));
  auto fresh = ok(open_project(dir.path() / "fresh" / "project.sqlite3"));

  EXPECT_EQ(test::schema_snapshot(upgraded), test::schema_snapshot(fresh));
  EXPECT_TRUE(std::filesystem::exists(old_path.parent_path() / "project.pre-migrate-1.bak"));
  EXPECT_EQ(count(upgraded, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);

  // Every version-1 value survives; concept_custom is gone and new columns hold defaults.
  EXPECT_EQ(strings(upgraded,
                    "SELECT id || '|' || name || '|' || brand || '|' || salepage_url || '|' || production_mode || '|' "
                    "|| template_id || '|' || aspect_ratio || '|' || audio_source || '|' || scan_plan || '|' || "
                    "contact_sheet_checked || '|' || ui_phase || '|' || ui_setup_step || '|' || ui_max_setup_step || "
                    "'|' || active_clip_id || '|' || revision || '|' || created_at_ms || '|' || updated_at_ms || '|' "
                    "|| footage_folder || '|' || product_source || '|' || concept_rounds || '|' || ui_clip_step || "
                    "'|' || brand_accent || '|' || dismissed_concepts_json || '|' || COALESCE(look_pack, 'null') "
                    "FROM projects"),
            std::vector<std::string>{"p1|Old project|Acme|https://acme.example|footage|tpl|1:1|own|all|1|export|3|5|"
                                     "k1|7|100|200||link|1|storyboard||[]|null"});
  EXPECT_TRUE(test::column_names(upgraded, "projects").size() == 37);
  EXPECT_EQ(strings(upgraded, "SELECT id || caption || metadata_json || media_kind || excluded FROM contact_sheet_items"),
            std::vector<std::string>{"i1first{\"w\":1}video0"});
  EXPECT_EQ(strings(upgraded, "SELECT id || '|' || COALESCE(concept_id, '-') || '|' || status || '|' || revision || "
                              "'|' || on_board || '|' || storyboard_changed_at_ms FROM clips ORDER BY ordinal"),
            (std::vector<std::string>{"k1|c1|done|4|1|7000", "k2|-|draft|0|1|0"}));
  EXPECT_EQ(strings(upgraded, "SELECT id || source_kind || motion_spec_json || approval_state || fix_phase "
                              "FROM storyboard_scenes ORDER BY ordinal"),
            (std::vector<std::string>{"s1footage{\"a\":1}approvedidle", "s2motion{}draftidle"}));
  EXPECT_EQ(strings(upgraded, "SELECT tts_voice_id || bgm_offset_db || skip_voiceover FROM clip_audio"),
            std::vector<std::string>{"voice-a-16.00"});
  EXPECT_EQ(strings(upgraded, "SELECT position || COALESCE(kept_style_json, 'null') || default_style_version "
                              "FROM subtitle_tracks"),
            std::vector<std::string>{"topnull1"});
  EXPECT_EQ(strings(upgraded, "SELECT id || clip_id || text FROM subtitle_cues"), std::vector<std::string>{"cue-1k1hello"});
  EXPECT_EQ(strings(upgraded, "SELECT status || progress_bp || output_relpath || COALESCE(master_silent, 'null') "
                              "FROM clip_render_state"),
            std::vector<std::string>{"completed10000Tovra/renders/k1.mp4null"});
  EXPECT_EQ(count(upgraded, "SELECT COUNT(*) FROM outbox"), 1);

  // Children still point at the rebuilt tables: deleting the project cascades.
  ok(upgraded.exec("DELETE FROM projects"));
  EXPECT_EQ(count(upgraded, "SELECT COUNT(*) FROM clips"), 0);
  EXPECT_EQ(count(upgraded, "SELECT COUNT(*) FROM storyboard_scenes"), 0);
  EXPECT_EQ(count(upgraded, "SELECT COUNT(*) FROM contact_sheet_items"), 0);
}

TEST(ProjectUpgrade, DataMovingStepsInBetween) {
  test::TempDir dir;
  auto path = dir.path() / "project.sqlite3";
  auto table = migrations::project_migrations();
  auto c = test::project_db_at(path, 10);
  ok(c.exec("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
         "INSERT INTO clips (id, project_id, ordinal, name, created_at_ms, updated_at_ms) VALUES ('k', 'p', 1, 'K', 1, 1);"
         "INSERT INTO storyboard_scenes (id, clip_id, ordinal, created_at_ms, updated_at_ms) VALUES ('s', 'k', 1, 1, 1);"));
  EXPECT_GT(count(c, "SELECT storyboard_changed_at_ms FROM clips"), 1'000'000'000'000);
  // Before version 11 a change of the motion spec alone is not a storyboard change.
  ok(c.exec("UPDATE clips SET storyboard_changed_at_ms = 5; UPDATE storyboard_scenes SET motion_spec_json = '{\"x\":1}'"));
  EXPECT_EQ(count(c, "SELECT storyboard_changed_at_ms FROM clips"), 5);
  ok(migrations::run(c, table.first(11), 2));
  ok(c.exec("UPDATE storyboard_scenes SET motion_spec_json = '{\"x\":2}'"));
  EXPECT_GT(count(c, "SELECT storyboard_changed_at_ms FROM clips"), 5);

  // Cue ids may repeat across clips only from version 28 on.
  ok(migrations::run(c, table.first(27), 3));
  ok(c.exec("INSERT INTO clips (id, project_id, ordinal, name, created_at_ms, updated_at_ms) VALUES ('k2', 'p', 2, 'K2', 1, 1);"
         "INSERT INTO subtitle_cues (id, clip_id, ordinal, start_ms, end_ms, text, updated_at_ms) "
         "VALUES ('cue', 'k', 1, 0, 10, 'a', 1);"));
  const char* second_cue =
      "INSERT INTO subtitle_cues (id, clip_id, ordinal, start_ms, end_ms, text, updated_at_ms) "
      "VALUES ('cue', 'k2', 1, 0, 10, 'b', 1)";
  EXPECT_FALSE(c.exec(second_cue).has_value());
  ok(migrations::run(c, table.first(28), 4));
  EXPECT_TRUE(c.exec(second_cue).has_value());

  // kept_style_json takes the document's style only when it is an object.
  ok(c.exec(R"SQL(
INSERT INTO clips (id, project_id, ordinal, name, created_at_ms, updated_at_ms) VALUES
  ('k3', 'p', 3, 'K3', 1, 1), ('k4', 'p', 4, 'K4', 1, 1), ('k5', 'p', 5, 'K5', 1, 1);
INSERT INTO subtitle_tracks (clip_id, updated_at_ms, studio_document_json) VALUES
  ('k', 1, '{"style":{"font":"Sarabun","size":48},"cues":[]}'),
  ('k2', 1, '{"style":[1,2]}'),
  ('k3', 1, '{"style":"bold"}'),
  ('k4', 1, '{"cues":[]}'),
  ('k5', 1, NULL);
)SQL"));
  ok(migrations::run(c, table.first(42), 5));
  ok(c.exec("INSERT INTO clip_export_state (clip_id, updated_at_ms, output_fps) VALUES ('k', 1, 25), ('k2', 1, 30)"));
  EXPECT_FALSE(c.exec("INSERT INTO clip_export_state (clip_id, updated_at_ms, output_fps) VALUES ('k3', 1, 24)")
                   .has_value());
  ok(migrations::run(c, table, 6));
  EXPECT_EQ(strings(c, "SELECT clip_id || ':' || COALESCE(kept_style_json, 'null') || ':' || "
                       "COALESCE(default_style_version, 'null') FROM subtitle_tracks ORDER BY clip_id"),
            (std::vector<std::string>{"k:{\"font\":\"Sarabun\",\"size\":48}:1", "k2:null:1", "k3:null:1", "k4:null:1",
                                      "k5:null:1"}));
  ok(c.exec("INSERT INTO clips (id, project_id, ordinal, name, created_at_ms, updated_at_ms) VALUES ('k6', 'p', 6, 'K6', 1, 1);"
         "INSERT INTO subtitle_tracks (clip_id, updated_at_ms) VALUES ('k6', 1)"));
  EXPECT_EQ(strings(c, "SELECT COALESCE(default_style_version, 'null') FROM subtitle_tracks WHERE clip_id = 'k6'"),
            std::vector<std::string>{"null"});
  EXPECT_EQ(strings(c, "SELECT clip_id || output_fps FROM clip_export_state ORDER BY clip_id"),
            (std::vector<std::string>{"k25", "k230"}));
  EXPECT_TRUE(c.exec("INSERT INTO clip_export_state (clip_id, updated_at_ms, output_fps) VALUES ('k3', 1, 24)")
                  .has_value());
}

TEST(ProjectUpgrade, ReplayableStepsSucceedOnExistingObjects) {
  test::TempDir dir;
  auto c = test::project_db_at(dir.path() / "project.sqlite3", 50);
  for (const auto& m : migrations::project_migrations())
    if (m.version == 25 || m.version == 26 || m.version == 37 || m.version == 38 || m.version == 50) {
      EXPECT_TRUE(c.exec(m.sql).has_value()) << m.name;
    }
  // Version 39's index part alone (its column adds are not replayable).
  EXPECT_TRUE(c.exec("DROP INDEX IF EXISTS motion_one_active_parent;").has_value());
}

}  // namespace
}  // namespace tovra::db
