// The per-clip writers of a content save: scenes, sound, subtitles, cues.
#include <gtest/gtest.h>

#include <limits>

#include "render/editable_motion/document.hpp"
#include "save_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::bundle {
namespace {

namespace seed = test::seed;
using Rows = std::vector<std::string>;

struct BundleSaveClipState : test::BundleSaveTest {
  void SetUp() override { seed_small(); }
  Result<int64_t> save_b(const ProjectBundle& b) { return save(conn, pid, b, std::nullopt); }
  void save_ok(const ProjectBundle& b) {
    auto r = save_b(b);
    ASSERT_TRUE(r) << r.error().display();
  }
  static SceneB scene(const std::string& id, int64_t no, const std::string& src = "motion") {
    SceneB s;
    s.id = id;
    s.no = no;
    s.src = src;
    return s;
  }
  static CueB cue(const std::string& id, int64_t ordinal, int64_t start, int64_t end, const std::string& text = "") {
    CueB c;
    c.id = id;
    c.ordinal = ordinal;
    c.start_ms = start;
    c.end_ms = end;
    c.text = text;
    return c;
  }
};

TEST_F(BundleSaveClipState, SceneOrdinalsKeepGivenNumbersAndFillTheRest) {
  struct Case {
    std::vector<int64_t> given;
    Rows stored;
  };
  const Case cases[] = {{{1, 1, 0, 5, 0}, {"a1", "b2", "c3", "d5", "e6"}},
                        {{3, 2, 1}, {"c1", "b2", "a3"}},
                        {{0, 0, 2}, {"a1", "b2", "c3"}}};
  for (const auto& c : cases) {
    ProjectBundle b = loaded();
    ClipStateB& st = b.clip_states.at("k2");
    st.scenes.clear();
    std::string id = "a";
    for (int64_t no : c.given) {
      st.scenes.push_back(scene(id, no));
      id[0]++;
    }
    save_ok(b);
    EXPECT_EQ(column("SELECT id || ordinal FROM storyboard_scenes WHERE clip_id = 'k2' ORDER BY ordinal"), c.stored);
  }
}

TEST_F(BundleSaveClipState, ScenesRevisedIntoMotionCardsLoseFootageOnlyValues) {
  ok(conn.execute("UPDATE storyboard_scenes SET voice_mode = 'footage', framing_json = '{\"x\":0.2}', "
               "framing_space = 'source', motion_space = 'source', "
               "editable_motion_json = ?1 WHERE id = 's2'",
               render::editable_motion::to_compact_text(*render::editable_motion::EditableMotion::plain("a.mp4", 0, 1000))));
  ProjectBundle b = loaded();
  ClipStateB& st = b.clip_states.at("k1");
  st.scenes[1].src = "motion";
  st.scenes[0].src = "";
  save_ok(b);
  EXPECT_EQ(column("SELECT id || '|' || source_kind || '|' || quote(footage_relpath) || quote(footage_start_ms) || "
                   "quote(footage_duration_ms) || quote(editable_motion_json) || quote(framing_json) || "
                   "quote(framing_space) || quote(motion_space) || quote(voice_mode) FROM storyboard_scenes "
                   "WHERE clip_id = 'k1' ORDER BY ordinal LIMIT 2"),
            (Rows{"s1|motion|NULLNULLNULLNULLNULLNULLNULLNULL", "s2|motion|NULLNULLNULLNULLNULLNULLNULLNULL"}));
}

TEST_F(BundleSaveClipState, MissingValuesKeepStoredOnesAndFootageDropsItsMotionSpec) {
  ok(conn.execute("UPDATE storyboard_scenes SET motion_spec_json = '{\"kept\":1}', voice_direction = 'calm' "
               "WHERE id = 's1'"));
  ProjectBundle b = loaded();
  ClipStateB& st = b.clip_states.at("k1");
  st.scenes[0].motion_spec_json = "  ";
  st.scenes[0].voice_direction.reset();
  st.scenes[1].footage_file.reset();
  st.scenes[1].editable_motion_json.reset();  // the load's derived document names the old span
  st.scenes[1].motion_spec_json = "{\"sent\":1}";
  st.scenes[2].framing_space = "Source";
  save_ok(b);
  EXPECT_EQ(column("SELECT motion_spec_json || '|' || quote(voice_direction) || '|' || quote(footage_relpath) "
                   "FROM storyboard_scenes WHERE clip_id = 'k1' ORDER BY ordinal"),
            (Rows{"{\"kept\":1}|'calm'|NULL", "{}|NULL|'a.mp4'", "{}|NULL|NULL"}));
}

TEST_F(BundleSaveClipState, PlainEditableMotionIsNotStoredForASceneThatHadNone) {
  const std::string plain =
      render::editable_motion::to_compact_text(*render::editable_motion::EditableMotion::plain("a.mp4", 0, 1000));
  ProjectBundle b = loaded();
  ASSERT_EQ(b.clip_states.at("k1").scenes[1].editable_motion_json, plain);  // shown by the load
  b.name = "content change";
  save_ok(b);
  EXPECT_EQ(text("SELECT quote(editable_motion_json) FROM storyboard_scenes WHERE id = 's2'"), "NULL");

  // A scene with a stored document gets the plain one written over it.
  auto edited = render::editable_motion::EditableMotion::plain("a.mp4", 0, 1000);
  edited->speed = 2.0;
  ok(conn.execute("UPDATE storyboard_scenes SET editable_motion_json = ?1 WHERE id = 's2'",
               render::editable_motion::to_compact_text(*edited)));
  b = loaded();
  b.clip_states.at("k1").scenes[1].editable_motion_json = plain;
  save_ok(b);
  EXPECT_EQ(text("SELECT editable_motion_json FROM storyboard_scenes WHERE id = 's2'"), plain);
}

TEST_F(BundleSaveClipState, EditableMotionChecks) {
  const std::string plain =
      render::editable_motion::to_compact_text(*render::editable_motion::EditableMotion::plain("a.mp4", 0, 1000));
  struct Case {
    const char* what;
    std::function<void(SceneB&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"no start", [](SceneB& s) { s.footage_start_ms.reset(); }, "editable_motion requires footage_start_ms"},
      {"no file", [](SceneB& s) { s.footage_file.reset(); }, "editable_motion requires footage_file"},
      {"other span", [](SceneB& s) { s.footage_duration_ms = 999; },
       "editable_motion source must exactly match the verified footage path and interval"},
      {"not json", [](SceneB& s) { s.editable_motion_json = "{"; }, ""},
  };
  for (const auto& c : cases) {
    auto before = snapshot();
    ProjectBundle b = loaded();
    SceneB& s = b.clip_states.at("k1").scenes[1];
    s.editable_motion_json = plain;
    c.change(s);
    auto r = save_b(b);
    ASSERT_FALSE(r) << c.what;
    if (!c.error.empty()) EXPECT_EQ(r.error().text(), c.error) << c.what;
    else EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
    EXPECT_EQ(snapshot(), before) << c.what;
  }
}

TEST_F(BundleSaveClipState, FramingIsStoredCompactAndItsSpaceOnlyAsSource) {
  ProjectBundle b = loaded();
  SceneB& s = b.clip_states.at("k1").scenes[1];
  s.framing_json = "{ \"zoom\": 2 }";
  s.framing_space = "source";
  save_ok(b);
  EXPECT_EQ(text("SELECT framing_json || '|' || quote(framing_space) FROM storyboard_scenes WHERE id = 's2'"),
            "{\"x\":0.5,\"y\":0.5,\"zoom\":2.0}|'source'");
  b = loaded();
  b.clip_states.at("k1").scenes[1].framing_json = "{\"zoom\":200}";
  auto r = save_b(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "FRAMING_INVALID · x and y must be 0..1 (centre of interest, 0..1 of the full footage frame) and zoom "
            "1..100; got x=0.5, y=0.5, zoom=200");
}

TEST_F(BundleSaveClipState, EvidenceRowsFollowTheSourceHash) {
  ok(conn.execute("INSERT INTO scene_source_evidence VALUES ('s2', 'old', '[]', 0, 10)"));
  ok(conn.execute("INSERT INTO scene_source_evidence VALUES ('s1', 'old', '[]', 0, 10)"));
  ProjectBundle b = loaded();
  b.name = "x";
  save_ok(b);  // footage scene without a hash keeps its row; a motion scene loses it
  EXPECT_EQ(column("SELECT scene_id FROM scene_source_evidence"), (Rows{"s2"}));
  b = loaded();
  SceneB& s = b.clip_states.at("k1").scenes[1];
  s.source_hash = "abc";
  s.frame_ids = {"f1", "f2"};
  s.footage_start_ms = 200;
  s.editable_motion_json.reset();
  save_ok(b);
  EXPECT_EQ(column("SELECT source_hash || frame_ids_json || start_ms || ':' || end_ms FROM scene_source_evidence"),
            (Rows{"abc[\"f1\",\"f2\"]200:1200"}));
  b = loaded();
  b.clip_states.at("k1").scenes[1].footage_duration_ms.reset();
  b.clip_states.at("k1").scenes[1].editable_motion_json.reset();
  save_ok(b);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM scene_source_evidence"), 0);
}

TEST_F(BundleSaveClipState, DeletedScenesTakeTheirMotionPublicationsWithThem) {
  ok(conn.execute("INSERT INTO motion_jobs (id, project_id, clip_id, scene_id, parent_chat_id, parent_task_id, "
               "parent_run_id, control_generation, contract_revision, contract_hash, contract_json, state, "
               "created_at_ms, updated_at_ms) VALUES ('j1', ?1, 'k1', 's3', 'c', 't', 'r', 1, 1, 'h', '{}', "
               "'published', 1, 1)",
               pid));
  ok(conn.execute("INSERT INTO motion_publication_outbox VALUES ('o1', 'j1', '{}', 1)"));
  ProjectBundle b = loaded();
  b.clip_states.at("k1").scenes.clear();
  save_ok(b);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storyboard_scenes WHERE clip_id = 'k1'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM motion_publication_outbox"), 0);
}

// A content save wrote every unapproved scene and cue as "draft", bringing
// rejected cues back into the subtitles.
TEST_F(BundleSaveClipState, StoredRejectionsSurviveAContentSaveUnlessApproved) {
  ok(conn.execute("UPDATE storyboard_scenes SET approval_state = 'rejected' WHERE id IN ('s2', 's3')"));
  ok(conn.execute("UPDATE subtitle_cues SET approval_state = 'rejected' WHERE id IN ('q1', 'q2')"));
  ProjectBundle b = loaded();
  EXPECT_TRUE(b.clip_states.at("k1").cues[0].rejected);
  b.name = "content change";
  b.clip_states.at("k1").scene_approved["s3"] = true;
  b.clip_states.at("k1").sub_approved["q2"] = true;
  save_ok(b);
  EXPECT_EQ(column("SELECT approval_state FROM storyboard_scenes WHERE clip_id = 'k1' ORDER BY ordinal"),
            (Rows{"approved", "rejected", "approved"}));
  EXPECT_EQ(column("SELECT approval_state FROM subtitle_cues WHERE clip_id = 'k1' ORDER BY ordinal"),
            (Rows{"rejected", "approved", "draft"}));
}

TEST_F(BundleSaveClipState, SoundRowOnlyWhenSomethingIsSet) {
  struct Case {
    std::function<void(ClipStateB&)> change;
    std::string row;  // "" = no row
  };
  const Case cases[] = {
      {[](ClipStateB&) {}, ""},
      {[](ClipStateB& s) { s.bgm_offset_db = -12.0; }, ""},
      {[](ClipStateB& s) { s.bgm_offset_db = std::numeric_limits<double>::infinity(); }, ""},
      {[](ClipStateB& s) { s.bgm_offset_db = -10.0; }, "NULL|NULL|{}|-10.0|0"},
      {[](ClipStateB& s) { s.bgm_offset_db = -40.0; }, "NULL|NULL|{}|-30.0|0"},
      {[](ClipStateB& s) { s.bgm_offset_db = 0.0; }, "NULL|NULL|{}|-4.0|0"},
      {[](ClipStateB& s) { s.sfx = {{"b", "2"}, {"a", "1"}}; }, "NULL|NULL|{\"a\":\"1\",\"b\":\"2\"}|-12.0|0"},
      {[](ClipStateB& s) { s.vo = "v"; s.skip_voiceover = true; }, "'v'|NULL|{}|-12.0|1"},
  };
  for (const auto& c : cases) {
    ok(conn.exec("DELETE FROM clip_audio"));
    ProjectBundle b = loaded();
    b.name = "change " + std::to_string(&c - cases);
    c.change(b.clip_states.at("k2"));
    save_ok(b);
    std::vector<std::string> rows =
        column("SELECT quote(tts_voice_id) || '|' || quote(bgm_id) || '|' || sfx_json || '|' || "
               "printf('%.1f', bgm_offset_db) || '|' || skip_voiceover FROM clip_audio WHERE clip_id = 'k2'");
    EXPECT_EQ(rows, c.row.empty() ? Rows{} : Rows{c.row}) << (&c - cases);
  }
}

TEST_F(BundleSaveClipState, ExistingSoundRowIsRewrittenButKeepsItsNarration) {
  const std::string narration =
      R"({"path":"Tovra/audio/imported/a.wav","sourceHash":")" + std::string(64, 'b') +
      R"(","sourceStartMs":0,"timelineStartMs":5,"durationMs":10,"gainDb":-3.0,"keepFootage":true})";
  ok(conn.execute("INSERT INTO clip_audio (clip_id, tts_voice_id, bgm_id, bgm_offset_db, imported_narration_json, "
               "updated_at_ms) VALUES ('k2', 'v', 'm', -20, ?1, 1)",
               narration));
  ProjectBundle b = loaded();
  ASSERT_TRUE(b.clip_states.at("k2").imported_narration.has_value());
  ClipStateB& s = b.clip_states.at("k2");
  s.vo.reset();
  s.bgm.reset();
  s.bgm_offset_db.reset();
  s.imported_narration.reset();
  save_ok(b);
  EXPECT_EQ(text("SELECT quote(tts_voice_id) || quote(bgm_id) || bgm_offset_db || imported_narration_json "
                 "FROM clip_audio WHERE clip_id = 'k2'"),
            "NULLNULL-12.0" + narration);
  // The record is written back in its own key order.
  b = loaded();
  b.clip_states.at("k2").imported_narration->gain_db = -6.0;
  save_ok(b);
  EXPECT_EQ(text("SELECT imported_narration_json FROM clip_audio WHERE clip_id = 'k2'"),
            R"({"path":"Tovra/audio/imported/a.wav","sourceHash":")" + std::string(64, 'b') +
                R"(","sourceStartMs":0,"timelineStartMs":5,"durationMs":10,"gainDb":-6.0,"keepFootage":true})");
  b = loaded();
  b.clip_states.at("k2").imported_narration->path = "../escape.wav";
  auto r = save_b(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "IMPORTED_VOICE_INVALID · invalid source, timing or gain");
}

TEST_F(BundleSaveClipState, DamagedNarrationIsKeptStoredAndTheProjectStillSaves) {
  ok(conn.execute("INSERT INTO clip_audio (clip_id, imported_narration_json, updated_at_ms) VALUES ('k2', '{\"x\":1}', 1)"));
  ProjectBundle b = loaded();
  b.name = "saved anyway";
  save_ok(b);
  EXPECT_EQ(text("SELECT imported_narration_json FROM clip_audio WHERE clip_id = 'k2'"), "{\"x\":1}");
}

TEST_F(BundleSaveClipState, SubtitleStudioFinalTimelineKeepsTrackAndCues) {
  ok(conn.execute("INSERT INTO subtitle_tracks (clip_id, enabled, position, studio_document_json, timeline_mode, "
               "updated_at_ms) VALUES ('k1', 1, 'top', '{}', 'final', 1)"));
  ProjectBundle b = loaded();
  ClipStateB& s = b.clip_states.at("k1");
  s.subtitle_pos = "";
  s.cues.clear();
  s.sub_text.clear();
  s.sub_approved.clear();
  s.exported = "";
  s.output_fps.reset();
  save_ok(b);
  EXPECT_EQ(text("SELECT position FROM subtitle_tracks WHERE clip_id = 'k1'"), "top");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM subtitle_cues WHERE clip_id = 'k1'"), 3);
  EXPECT_EQ(text("SELECT exported_kind || quote(output_fps) FROM clip_export_state WHERE clip_id = 'k1'"), "noneNULL");
  ok(conn.exec("UPDATE subtitle_tracks SET timeline_mode = 'storyboard'"));
  save_ok(b);
  EXPECT_EQ(text("SELECT position FROM subtitle_tracks WHERE clip_id = 'k1'"), "bottom");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM subtitle_cues WHERE clip_id = 'k1'"), 0);
}

TEST_F(BundleSaveClipState, CueRules) {
  ProjectBundle b = loaded();
  ClipStateB& s = b.clip_states.at("k2");
  s.cues = {cue("x", 2, 0, 0, "hello world"), cue("y", 2, 1000, 4200, "สวัสดีครับ ขอบคุณ"), cue("z", 0, 5, 9)};
  s.cues[0].tries = 7;
  s.cues[0].approved = true;
  s.cues[1].tries = -1;
  s.cues[1].words = 99;
  s.cues[2].approved = true;
  s.cues[2].rejected = true;
  s.sub_approved = {{"x", false}, {"m2", true}};
  s.sub_text = {{"m1", "from map"}, {"m2", "second"}};
  s.sub_tries = {{"z", 0}, {"orphan", 2}};
  s.cues[2].tries = 3;
  save_ok(b);
  EXPECT_EQ(column("SELECT id || '|' || ordinal || '|' || start_ms || '-' || end_ms || '|' || text || '|' || "
                   "word_count || '|' || approval_state || '|' || ai_retry_count || '|' || count_algo_version "
                   "FROM subtitle_cues WHERE clip_id = 'k2' ORDER BY ordinal"),
            (Rows{"x|2|0-1|hello world|2|draft|3|2", "y|3|1000-4200|สวัสดีครับ ขอบคุณ|3|draft|0|2",
                  "z|4|5-9||0|approved|0|2", "m1|5|4200-6200|from map|2|draft|0|2",
                  "m2|6|6200-8200|second|1|approved|0|2"}));
}

TEST_F(BundleSaveClipState, CueArithmeticOverflowIsRefused) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    std::function<void(ClipStateB&)> change;
    std::string error;
  };
  const Case cases[] = {
      {[&](ClipStateB& s) { s.cues = {cue("a", 1, max, max)}; }, "cue a: start_ms overflows"},
      {[&](ClipStateB& s) {
         s.cues = {cue("a", 1, 0, max - 10)};
         s.sub_text = {{"b", "t"}};
       },
       "cue b: end_ms overflows"},
      {[&](ClipStateB& s) { s.cues = {cue("a", max, 0, 1), cue("b", max, 1, 2)}; }, "cue ordinal overflows"},
      {[&](ClipStateB& s) { s.scenes = {scene("a", max), scene("b", 0)}; }, "scene ordinal overflows"},
      {[&](ClipStateB& s) {
         SceneB f = scene("a", 1, "footage");
         f.source_hash = "h";
         f.footage_start_ms = max - 5;
         f.footage_duration_ms = 10;
         s.scenes = {f};
       },
       "scene a: footage start plus duration overflows"},
  };
  for (const auto& c : cases) {
    auto before = snapshot();
    ProjectBundle b = loaded();
    c.change(b.clip_states.at("k2"));
    auto r = save_b(b);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace tovra::bundle
