// Transcript edits on real files, the per-project analysis lock they respect,
// the agent view without letters, source selection and the scan summary
// signature with its marker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "analysis/edit.hpp"
#include "analysis/evidence_fixture.hpp"
#include "analysis/project_lock.hpp"
#include "analysis/selection.hpp"
#include "analysis/summary.hpp"
#include "db/lock_order.hpp"
#include "hash/sha256.hpp"
#include "support/result.hpp"

namespace tovra::analysis {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;
using test::read_file;
using test::write_file;
using namespace test_support;

Evidence manifest_at(const fs::path& folder) {
  return ok(json::read_text<Evidence>(read_file(folder / "manifest.json")));
}

TEST(TranscriptEdit, AVideoAndAnAudioRecordOfOneHashShareTheAudioOnlyManifest) {
  test::TempDir dir;
  const auto project = dir.path();
  const std::string h = hash_of('a');
  auto video = complete_video(h, "a.mp4");
  auto audio = complete_video(h, "a-copy.mp4");
  audio.kind = "audio";
  audio.frames.clear();
  audio.pages.clear();
  write_manifest(project, video);
  write_manifest(project, audio);
  write_file(evidence_dir(project, h, "video") / "preview.mp4", "mp4");
  Index index;
  index.assets = {video, audio, complete_video(hash_of('b'), "b.mp4")};
  write_index(project, index);

  ok(edit_segment(project, h, "s3", "ครับผม"));
  ok(edit_segment(project, h, "s3", "ครับผม!"));
  auto stored = manifest_at(evidence_dir(project, h, "audio"));
  EXPECT_EQ(stored.segments[1].edited_text, "ครับผม!");
  EXPECT_EQ(stored.segments[1].text, "ครับ");
  EXPECT_FALSE(stored.segments[0].edited_text);
  EXPECT_EQ(manifest_at(evidence_dir(project, h, "video")), video) << "the plain folder is not the one edited";
  auto written = ok(json::read_text<Index>(read_file(root(project) / "index.json")));
  EXPECT_EQ(written.assets[0].segments, stored.segments);
  EXPECT_EQ(written.assets[1].segments, stored.segments);
  EXPECT_EQ(written.assets[2], index.assets[2]);
  // The index written is the loaded view: the preview found on disk is stored.
  EXPECT_EQ(written.assets[0].preview_path, "Tovra/analysis/" + h + "/preview.mp4");

  // An empty text is a correction too, not none.
  ok(edit_segment(project, h, "s1", ""));
  EXPECT_EQ(manifest_at(evidence_dir(project, h, "audio")).segments[0].edited_text, "");
}

TEST(TranscriptEdit, RefusalsChangeNothing) {
  test::TempDir dir;
  const auto project = dir.path();
  const std::string h = hash_of('c');
  auto video = complete_video(h, "c.mp4");
  write_manifest(project, video);
  const auto before = read_file(evidence_dir(project, h, "video") / "manifest.json");

  EXPECT_THAT(edit_segment(project, std::string(63, 'c'), "s1", "x"), IsErr("INVALID", "invalid asset id"));
  EXPECT_THAT(edit_segment(project, std::string(63, 'c') + "g", "s1", "x"), IsErr("INVALID", "invalid asset id"));
  auto unknown = edit_segment(project, h, "s2", "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "invalid: ไม่พบคำพูดช่วงนี้");
  EXPECT_THAT(edit_segment(project, hash_of('d'), "s1", "x"), IsErr("IO_ERROR", "No such file"));
  // A hash in capitals names a folder of its own, which does not exist.
  EXPECT_THAT(edit_segment(project, hash_of('C'), "s1", "x"), IsErr("IO_ERROR", "manifest.json"));
  write_file(evidence_dir(project, hash_of('e'), "video") / "manifest.json", R"({"schema":2})");
  EXPECT_THAT(edit_segment(project, hash_of('e'), "s1", "x"), IsErr("JSON_ERROR", "missing field `sourceHash`"));
  EXPECT_EQ(read_file(evidence_dir(project, h, "video") / "manifest.json"), before);
  EXPECT_FALSE(fs::exists(root(project) / "index.json"));

  // A hash no readable index lists: the plain folder's manifest, and the index
  // written back (empty here) apart from load's adjustments.
  ok(edit_segment(project, h, "s1", "แก้"));
  EXPECT_EQ(manifest_at(evidence_dir(project, h, "video")).segments[0].edited_text, "แก้");
  EXPECT_EQ(load(project), Index{});

  // An index that cannot be read is kept aside by the edit, not replaced.
  write_file(root(project) / "index.json", R"({"assets":[],"sourcePaths":["mine.mp4"]} trailing)");
  ok(edit_segment(project, h, "s1", "อีกครั้ง"));
  int aside = 0;
  for (const auto& f : fs::directory_iterator(root(project)))
    aside += f.path().filename().string().starts_with("index.json.unreadable-");
  EXPECT_EQ(aside, 1);
}

// Mend: an edit never lands between an analysis run's read and its write.
TEST(TranscriptEdit, WhileTheProjectsAnalysisRunsTheEditIsRefusedAndNothingChanges) {
  test::TempDir dir;
  const auto project = dir.path() / "proj";
  const std::string h = hash_of('a');
  auto video = complete_video(h, "a.mp4");
  write_manifest(project, video);
  Index index;
  index.assets = {video};
  write_index(project, index);
  fs::create_directory_symlink(project, dir.path() / "same");
  const auto manifest_before = read_file(evidence_dir(project, h, "video") / "manifest.json");
  const auto index_before = read_file(root(project) / "index.json");

  std::promise<void> holding, release;
  auto released = release.get_future().share();
  std::thread run([&] {
    // The run knows the project by another spelling of the same folder.
    auto lock = lock_analysis(dir.path() / "same" / ".");
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  auto refused = edit_segment(project, h, "s1", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "invalid: SOURCE_ANALYSIS_RUNNING · กำลังวิเคราะห์ไฟล์ของโปรเจกต์นี้อยู่ แก้คำพูดได้เมื่อวิเคราะห์เสร็จ");
  EXPECT_EQ(read_file(evidence_dir(project, h, "video") / "manifest.json"), manifest_before);
  EXPECT_EQ(read_file(root(project) / "index.json"), index_before);
  // Another project is not held up.
  test::TempDir other;
  write_manifest(other.path(), video);
  ok(edit_segment(other.path(), h, "s1", "y"));
  release.set_value();
  run.join();
  {
    // On the run's own thread the edit is refused too, never a second take.
    auto run_here = lock_analysis(project);
    EXPECT_THAT(edit_segment(project, h, "s1", "x"), IsErr("INVALID", "SOURCE_ANALYSIS_RUNNING"));
  }
  ok(edit_segment(project, h, "s1", "x"));

  // The lock sits after the project gate and before the control database.
  {
    db::lock_order::Held gate(db::lock_order::Level::Gate);
    EXPECT_FALSE(db::lock_order::violation(db::lock_order::Level::SourceAnalysis));
    auto held = try_lock_analysis(project);
    ASSERT_TRUE(held);
    EXPECT_EQ(db::lock_order::held_count(db::lock_order::Level::SourceAnalysis), 1);
    EXPECT_FALSE(db::lock_order::violation(db::lock_order::Level::ControlDb));
    EXPECT_TRUE(db::lock_order::violation(db::lock_order::Level::Gate));
  }
  EXPECT_EQ(db::lock_order::held_count(db::lock_order::Level::SourceAnalysis), 0);
  db::lock_order::Held control(db::lock_order::Level::ControlDb);
  EXPECT_THAT(db::lock_order::violation(db::lock_order::Level::SourceAnalysis).value_or(""),
              testing::HasSubstr("taking the source analysis lock while holding the control database"));
}

TEST(EvidenceView, LettersGoAtEveryDepth) {
  auto e = complete_video(hash_of('a'), "a.mp4");
  e.segments[0].phrases = std::vector<Phrase>{{0, 400, "สวัส", std::nullopt, "window", std::vector<std::optional<std::int64_t>>{1, std::nullopt}},
                                              {400, 900, "ดี", std::nullopt, std::nullopt, std::vector<std::optional<std::int64_t>>{}}};
  auto v = json::to_value(std::vector<Segment>{e.segments});
  v[1]["letters"] = "kept out too";
  without_letters(v);
  EXPECT_EQ(json::compact(v),
            R"([{"editedText":null,"endMs":900,"id":"s1","phrases":[{"endMs":400,"startMs":0,"text":"สวัส","timing":"window"},)"
            R"({"endMs":900,"startMs":400,"text":"ดี"}],"startMs":0,"text":"สวัสดี"},)"
            R"({"editedText":null,"endMs":4000,"id":"s3","startMs":3000,"text":"ครับ"}])");
}

TEST(SourceSelection, SelectionOrderRolesAndSkips) {
  test::TempDir dir;
  const auto project = dir.path();
  for (auto name : {"a.mp4", "b.mp4", "c.wav", "d.jpg", "Tovra/analysis/x.mp4"}) write_file(project / name, "x");
  auto paths = [](const Result<std::vector<folder::MediaFile>>& r) {
    std::vector<std::string> out;
    for (const auto& f : ok(r)) out.push_back(f.path + ":" + f.kind);
    return out;
  };
  Index index;
  EXPECT_EQ(paths(selected_files(project, index)),
            (std::vector<std::string>{"a.mp4:video", "b.mp4:video", "c.wav:audio", "d.jpg:image"}));
  index.source_paths = std::vector<std::string>{"c.wav", "b.mp4", "c.wav", "a.mp4", "d.jpg"};
  index.audio_only_paths = {"b.mp4", "c.wav", "d.jpg"};
  EXPECT_EQ(paths(selected_files(project, index)),
            (std::vector<std::string>{"c.wav:audio", "b.mp4:audio", "a.mp4:video", "d.jpg:image"}));
  index.skipped = {{"b.mp4", "invalid: MEDIA_TOOL_CRASHED"}};
  EXPECT_EQ(paths(ready_files(project, index)), (std::vector<std::string>{"c.wav:audio", "a.mp4:video", "d.jpg:image"}));
  index.source_paths = std::vector<std::string>{"a.mp4", "gone.mp4", "lost.mp4"};
  auto missing = selected_files(project, index);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "invalid: SOURCE_MISSING: gone.mp4 · selected original is missing; restore it or explicitly update "
            "start_analysis.source_paths");
  EXPECT_TRUE(apply_audio_only_roles({}, {"a.mp4"}).empty());
}

class ScanSummary : public testing::Test {
 protected:
  void SetUp() override {
    write_file(project() / "a.mp4", "a");
    write_file(project() / "b.mp4", "b");
    a_ = complete_video(hash_of('a'), "a.mp4");
    b_ = complete_video(hash_of('b'), "b.mp4");
    b_.speech_state = "failed";
    b_.engine = "whatever";
    for (auto* e : {&a_, &b_}) {
      make_files(project(), *e);
      write_manifest(project(), *e);
    }
    save({a_, b_});
  }
  const fs::path& project() const { return dir_.path(); }
  void save(std::vector<Evidence> assets) {
    Index index;
    index.assets = std::move(assets);
    write_index(project(), index);
  }
  test::TempDir dir_;
  Evidence a_, b_;
};

TEST_F(ScanSummary, TheSignatureIsCanonicalAndFollowsEvidenceAndContext) {
  auto sig = signature(project(), "ctx");
  EXPECT_EQ(sig, signature(project(), "ctx"));
  const std::string expected = R"({"assets":[{"evidenceHash":")" + tovra::hash::sha256_hex(json::to_compact(a_)) +
                               R"(","sourceHash":")" + hash_of('a') + R"(","sourcePath":"a.mp4"},{"evidenceHash":")" +
                               tovra::hash::sha256_hex(json::to_compact(b_)) + R"(","sourceHash":")" + hash_of('b') +
                               R"(","sourcePath":"b.mp4"}],"contextHash":")" + tovra::hash::sha256_hex("ctx") +
                               R"(","contractVersion":"scan-summary-v2"})";
  EXPECT_EQ(sig, expected);
  EXPECT_NE(signature(project(), "ctx2"), sig);
  ok(edit_segment(project(), hash_of('a'), "s1", "แก้แล้ว"));
  EXPECT_NE(signature(project(), "ctx"), sig);
}

TEST_F(ScanSummary, IncompleteOrNoEvidenceSignsNothing) {
  auto pending = b_;
  pending.speech_state = "pending";
  auto errored = b_;
  errored.error = "io error: x";
  auto partial = b_;
  partial.visual_complete = false;
  for (const auto& bad : {pending, errored, partial}) {
    save({a_, bad});
    EXPECT_EQ(signature(project(), "ctx"), "");
    EXPECT_THAT(mark_summarized(project(), "ctx"), IsErr("INVALID", "Cannot cache incomplete source evidence"));
    EXPECT_FALSE(summaries_cached(project(), "ctx"));
  }
  // A complete record later in the list stands in for an incomplete first one.
  save({a_, partial, b_});
  EXPECT_NE(signature(project(), "ctx"), "");
  test::TempDir empty;
  EXPECT_EQ(signature(empty.path(), "ctx"), "");
  Index missing_selected;
  missing_selected.assets = {a_, b_};
  missing_selected.source_paths = std::vector<std::string>{"gone.mp4"};
  write_index(project(), missing_selected);
  EXPECT_EQ(signature(project(), "ctx"), "");
}

TEST_F(ScanSummary, TheMarkerMatchesOnlyTheExactBytes) {
  EXPECT_FALSE(summaries_cached(project(), "ctx"));
  ok(mark_summarized(project(), "ctx"));
  EXPECT_EQ(read_file(root(project()) / "summarized.json"), signature(project(), "ctx"));
  EXPECT_TRUE(summaries_cached(project(), "ctx"));
  EXPECT_FALSE(summaries_cached(project(), "other"));
  write_file(root(project()) / "summarized.json", signature(project(), "ctx") + "\n");
  EXPECT_FALSE(summaries_cached(project(), "ctx"));
}

}  // namespace
}  // namespace tovra::analysis
