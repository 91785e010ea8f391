#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "log.hpp"
#include "save_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::bundle {
namespace {

namespace seed = test::seed;

struct BundleSave : test::BundleSaveTest {
  void SetUp() override { seed_small(); }
};

TEST_F(BundleSave, UnchangedBundleWritesNothing) {
  ok(conn.execute("UPDATE projects SET revision = 9, updated_at_ms = 123"));
  auto before = snapshot();
  ProjectBundle b = loaded();
  // A stale own revision, queue entries and preview keys are not content.
  b.revision = 2;
  b.queue.push_back(QueueViewB{"j", "k1", "queued", 0, std::nullopt, std::nullopt});
  b.clip_states.at("k1").scenes[0].preview_revision = "old";
  EXPECT_EQ(ok(save(conn, pid, b, 9)), 9);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(ok(save(conn, pid, b, std::nullopt)), 9);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(BundleSave, NavigationOnlySaveKeepsTheRevisionAndSkipsTheAspectCheck) {
  ok(conn.execute("UPDATE projects SET revision = 9, updated_at_ms = 123, aspect_ratio = 'bogus', "
               "ui_max_setup_step = 5"));
  ProjectBundle b = loaded();
  b.nav = NavB{"", -3, 2, "", ""};
  EXPECT_EQ(ok(save(conn, pid, b, 9)), 9);
  EXPECT_EQ(column("SELECT ui_phase || '|' || ui_setup_step || '|' || ui_max_setup_step || '|' || "
                   "quote(active_clip_id) || '|' || ui_clip_step || '|' || revision || '|' || updated_at_ms "
                   "FROM projects"),
            std::vector<std::string>{"setup|1|5|''|storyboard|9|123"});
  b.nav = NavB{"board", 2, 7, std::nullopt, "audio"};
  EXPECT_EQ(ok(save(conn, pid, b, 9)), 9);
  EXPECT_EQ(column("SELECT ui_phase || '|' || ui_max_setup_step || '|' || quote(active_clip_id) FROM projects"),
            std::vector<std::string>{"board|7|NULL"});
}

TEST_F(BundleSave, ContentSaveRaisesTheRevisionOnceAndNavigationAfterKeepsIt) {
  ok(conn.execute("UPDATE projects SET revision = 9"));
  ProjectBundle b = loaded();
  b.name = "Renamed";
  EXPECT_EQ(ok(save(conn, pid, b, 9)), 10);
  EXPECT_EQ(revision(), 10);
  b.nav.step = 3;
  EXPECT_EQ(ok(save(conn, pid, b, 10)), 10);
  EXPECT_EQ(loaded().name, "Renamed");
}

TEST_F(BundleSave, StaleOrAheadRevisionIsAConflictWithTheExactText) {
  ok(conn.execute("UPDATE projects SET revision = 9"));
  auto before = snapshot();
  ProjectBundle b = loaded();
  b.name = "x";
  for (int64_t sent : {7, 10}) {
    auto r = save(conn, pid, b, sent);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::RevisionConflict);
    EXPECT_EQ(r.error().text(), "project changed while you were editing (you had revision " + std::to_string(sent) +
                                    ", it is now 9); reload and try again");
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(BundleSave, MissingProjectIsNotFound) {
  ProjectBundle b;
  auto r = save(conn, "ghost", b, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::NotFound);
  EXPECT_EQ(r.error().text(), "project ghost");
  EXPECT_FALSE(conn.in_transaction());
}

// A bundle of another project used to be written over the caller's project.
TEST_F(BundleSave, BundleOfAnotherProjectIsRefused) {
  auto before = snapshot();
  ProjectBundle b = loaded();
  b.id = "other-project";
  auto r = save(conn, pid, b, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
  EXPECT_EQ(snapshot(), before);
  b.id = "";  // a bundle without its id is the caller's own
  b.name = "ok";
  EXPECT_TRUE(save(conn, pid, b, std::nullopt));
}

TEST_F(BundleSave, InvalidAspectWithAContentChangeWritesNothing) {
  auto before = snapshot();
  ProjectBundle b = loaded();
  b.proj.aspect = "wide";
  b.name = "changed";
  auto r = save(conn, pid, b, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(BundleSave, FailureInTheLastClipUndoesEveryEarlierWrite) {
  auto before = snapshot();
  ProjectBundle b = loaded();
  b.name = "changed";
  b.proj.captions["i1"] = "new caption";
  b.concept_pool[0].name = "new concept";
  b.clips[0].name = "new clip";
  b.clip_states.at("k1").scenes[0].title = "new title";
  b.clip_states.at("k2").clip_audio_source = "App";
  auto r = save(conn, pid, b, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "clip audio source must be app or own");
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(BundleSave, ProjectRowDefaultsAndOneTimeStamp) {
  ProjectBundle b = loaded();
  b.proj.product_source = "";
  b.proj.mode = "";
  b.proj.audio_source = "";
  b.proj.scan_plan = "";
  b.proj.salepage = "";
  b.proj.template_id = "";
  b.proj.concept_rounds = 0;
  b.proj.dismissed_concepts = {"d1"};
  b.name = "changed";
  ASSERT_TRUE(save(conn, pid, b, std::nullopt));
  EXPECT_EQ(column("SELECT product_source || production_mode || audio_source || scan_plan || quote(salepage_url) || "
                   "quote(template_id) || concept_rounds || dismissed_concepts_json FROM projects"),
            std::vector<std::string>{"linkmixappnoneNULLNULL1[\"d1\"]"});
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT updated_at_ms) FROM (SELECT updated_at_ms FROM projects UNION ALL "
                   "SELECT updated_at_ms FROM clips UNION ALL SELECT updated_at_ms FROM concepts UNION ALL "
                   "SELECT updated_at_ms FROM storyboard_scenes UNION ALL SELECT updated_at_ms FROM subtitle_cues)"),
            1);
}

TEST_F(BundleSave, ApprovalsWithdrawnWhenTheEffectiveSetupChanges) {
  seed::clip_row(conn, pid, "k3", 3);
  seed::scene_row(conn, "k3", "s31", 1, "motion", "approved");
  seed::clip_row(conn, pid, "k4", 4);
  seed::scene_row(conn, "k4", "s41", 1, "motion", "approved");
  seed::scene_row(conn, "k2", "s21", 1, "motion", "approved");
  ok(conn.execute("UPDATE clips SET aspect_ratio_override = '1:1' WHERE id = 'k3'"));
  ok(conn.execute("UPDATE clips SET aspect_ratio_override = '4:5' WHERE id = 'k4'"));
  ProjectBundle b = loaded();
  b.proj.aspect = "4:5";
  b.clip_states.at("k4").clip_aspect = "  4:5 ";  // only spaces differ: kept
  // k2 changes its own audio source: withdrawn although the aspect is unchanged
  b.clip_states.at("k2").clip_audio_source = "own";
  // A new clip keeps what it was sent with.
  ClipStateB fresh = ClipStateB::fresh();
  SceneB s;
  s.id = "s51";
  s.no = 1;
  s.src = "motion";
  fresh.scenes = {s};
  fresh.scene_approved = {{"s51", true}, {"ghost", true}};
  b.clip_states["k5"] = fresh;
  ASSERT_TRUE(save(conn, pid, b, std::nullopt));
  EXPECT_EQ(column("SELECT id || ':' || approval_state FROM storyboard_scenes ORDER BY id"),
            (std::vector<std::string>{"s1:draft", "s2:draft", "s21:draft", "s3:draft", "s31:approved",
                                      "s41:approved", "s51:approved"}));
  // The caller's bundle is never changed.
  EXPECT_TRUE(b.clip_states.at("k1").scene_approved.at("s1"));
}

TEST_F(BundleSave, ReorderingEveryListNeverTripsAUniquenessRule) {
  ProjectBundle b = loaded();
  std::reverse(b.sheet_items.begin(), b.sheet_items.end());
  std::reverse(b.concept_pool.begin(), b.concept_pool.end());
  std::reverse(b.clips.begin(), b.clips.end());
  ClipStateB& k1 = b.clip_states.at("k1");
  std::reverse(k1.scenes.begin(), k1.scenes.end());
  for (auto& sc : k1.scenes) sc.no = 0;
  std::reverse(k1.cues.begin(), k1.cues.end());
  for (auto& c : k1.cues) c.ordinal = 0;
  ASSERT_TRUE(save(conn, pid, b, std::nullopt)) << save(conn, pid, b, std::nullopt).error().display();
  EXPECT_EQ(column("SELECT id FROM contact_sheet_items ORDER BY ordinal"), (std::vector<std::string>{"i3", "i2", "i1"}));
  EXPECT_EQ(column("SELECT id FROM concepts ORDER BY ordinal"), (std::vector<std::string>{"c2", "c1"}));
  EXPECT_EQ(column("SELECT id || ordinal FROM clips ORDER BY ordinal"), (std::vector<std::string>{"k21", "k12"}));
  EXPECT_EQ(column("SELECT id || ordinal FROM storyboard_scenes ORDER BY ordinal"),
            (std::vector<std::string>{"s31", "s22", "s13"}));
  EXPECT_EQ(column("SELECT id || ordinal FROM subtitle_cues ORDER BY ordinal"),
            (std::vector<std::string>{"q31", "q22", "q13"}));
  // And back again, from the stored state.
  ProjectBundle again = loaded();
  std::reverse(again.clips.begin(), again.clips.end());
  std::reverse(again.concept_pool.begin(), again.concept_pool.end());
  ASSERT_TRUE(save(conn, pid, again, std::nullopt));
  EXPECT_EQ(column("SELECT id FROM clips ORDER BY ordinal"), (std::vector<std::string>{"k1", "k2"}));
}

TEST_F(BundleSave, LoadAfterSaveGivesTheSavedBundle) {
  ProjectBundle b = loaded();
  b.name = "round trip";
  b.proj.brief = "new brief";
  b.clips[1].hook = "new hook";
  b.clip_states.at("k1").cues[1].text = "ใช้ได้แค่ภาพ";
  b.clip_states.at("k1").sub_text["q2"] = "ใช้ได้แค่ภาพ";
  const int64_t rev = ok(save(conn, pid, b, std::nullopt));
  ProjectBundle back = loaded();
  EXPECT_EQ(back.revision, rev);
  EXPECT_EQ(back.name, "round trip");
  EXPECT_EQ(back.clips[1].hook, "new hook");
  EXPECT_EQ(back.clip_states.at("k1").cues[1].text, "ใช้ได้แค่ภาพ");
  EXPECT_GE(back.clip_states.at("k1").cues[1].words, 2);
  // Saving what was just loaded is unchanged again.
  auto before = snapshot();
  EXPECT_EQ(ok(save(conn, pid, back, rev)), rev);
  EXPECT_EQ(snapshot(), before);
}

// Storing the status line happens after the commit; its failure used to be
// answered as an error although the edit was saved.
TEST_F(BundleSave, StatusLineFailureAfterCommitIsLoggedAndTheRevisionAnswered) {
  ProjectBundle b = loaded();
  b.name = "status";
  std::vector<std::string> lines;
  log::set_observer([&](log::Level, const std::string& line) { lines.push_back(line); });
  auto r = save_and_store_status(conn, pid, b, std::nullopt,
                                 [](const ProjectBundle&) -> Result<void> { return fail(AppError::db("disk full")); });
  log::set_observer(nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 1);
  EXPECT_EQ(revision(), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("disk full"), std::string::npos);

  bool stored = false;
  b.name = "status 2";
  EXPECT_EQ(ok(save_and_store_status(conn, pid, b, 1, [&](const ProjectBundle& saved) -> Result<void> {
              stored = saved.name == "status 2";
              return {};
            })),
            2);
  EXPECT_TRUE(stored);
  // A failed save stores nothing.
  stored = false;
  EXPECT_FALSE(save_and_store_status(conn, pid, b, 1, [&](const ProjectBundle&) -> Result<void> {
    stored = true;
    return {};
  }));
  EXPECT_FALSE(stored);
}

}  // namespace
}  // namespace tovra::bundle
