// The analysis folder on real files: the written bytes of the index and of a
// manifest, loading with its corrections, the path routines, completeness, and
// the two safety mends (an unreadable index is kept aside; a kind change
// deletes only the names the analysis gives, inside the evidence folder).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "analysis/evidence_fixture.hpp"
#include "analysis/kind_change.hpp"
#include "analysis/atomic.hpp"
#include "support/result.hpp"

namespace tovra::analysis {
namespace {

namespace fs = std::filesystem;
using test::ok;
using test::read_file;
using test::write_file;
using namespace test_support;

std::string indented(std::string text, const std::string& pad) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) text.insert(at + 1, pad);
  return text;
}

TEST(EvidenceFiles, ManifestAndIndexBytesOnDisk) {
  test::TempDir dir;
  const auto project = dir.path();
  auto e = complete_video(hash_of('a'), "ฟุตเทจ/คลิป.mp4");
  e.segments[0].text = "สวัสดี\x1f";
  fs::create_directories(evidence_dir(project, e.source_hash, "video"));
  auto manifest = evidence_dir(project, e.source_hash, "video") / "manifest.json";
  ok(atomic(manifest, e));
  const std::string record = read_file(manifest);
  EXPECT_EQ(record, json::to_pretty(e));
  EXPECT_TRUE(record.starts_with("{\n  \"schema\": 2,\n  \"sourceHash\": \"" + hash_of('a') + "\",\n"));
  EXPECT_NE(record.find("\"sourcePath\": \"ฟุตเทจ/คลิป.mp4\""), std::string::npos);
  EXPECT_NE(record.find("\"text\": \"สวัสดี\\u001f\",\n      \"editedText\": null\n    },"), std::string::npos);
  EXPECT_TRUE(record.ends_with("\"previewPath\": null\n}"));

  Index index;
  index.assets = {e};
  ok(save_index(project, index));
  const std::string written = read_file(root(project) / "index.json");
  EXPECT_EQ(written, "{\n  \"assets\": [\n    " + indented(record, "    ") +
                         "\n  ],\n  \"sourcePaths\": null,\n  \"audioOnlyPaths\": []\n}");
  EXPECT_EQ(written.find("skipped"), std::string::npos);

  index.source_paths = std::vector<std::string>{"ฟุตเทจ/คลิป.mp4"};
  index.audio_only_paths = {"b.mp4"};
  index.skipped = {{"c.mp4", "invalid: MEDIA_TOOL_CRASHED"}};
  index.assets.clear();
  ok(save_index(project, index));
  EXPECT_EQ(read_file(root(project) / "index.json"),
            "{\n  \"assets\": [],\n  \"sourcePaths\": [\n    \"ฟุตเทจ/คลิป.mp4\"\n  ],\n  \"audioOnlyPaths\": [\n"
            "    \"b.mp4\"\n  ],\n  \"skipped\": [\n    {\n      \"path\": \"c.mp4\",\n      \"reason\": \"invalid: "
            "MEDIA_TOOL_CRASHED\"\n    }\n  ]\n}");
  EXPECT_EQ(load(project), index);
}

TEST(EvidenceLoad, MissingEmptyOrDamagedIndexesLoadEmptyAndStayUntouched) {
  const Index empty;
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::string compact;
  };
  const std::string valid = R"({"assets":[],"sourcePaths":["a.mp4"],"audioOnlyPaths":["a.mp4"]})";
  const std::vector<Case> cases = {
      {"no file", std::nullopt, R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"empty file", "", R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"text after the object", valid + " x", R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"assets missing", R"({"sourcePaths":null})", R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"null audio-only paths", R"({"assets":[],"audioOnlyPaths":null})",
       R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"a key twice", R"({"assets":[],"assets":[]})", R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"one unreadable record", R"({"assets":[{"schema":2}]})", R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"only assets", R"({"assets":[],"other":1})", R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"null selection", R"( {"assets":[],"sourcePaths":null} )" "\n",
       R"({"assets":[],"sourcePaths":null,"audioOnlyPaths":[]})"},
      {"white space around", "\n" + valid + "\n\t", valid},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    if (c.text) write_file(root(dir.path()) / "index.json", *c.text);
    EXPECT_EQ(json::to_compact(load(dir.path())), c.compact) << c.name;
    if (c.text) {
      EXPECT_EQ(read_file(root(dir.path()) / "index.json"), *c.text) << c.name;
    }
    std::size_t files = 0;
    if (fs::exists(root(dir.path())))
      for ([[maybe_unused]] const auto& f : fs::directory_iterator(root(dir.path()))) ++files;
    EXPECT_EQ(files, c.text ? 1u : 0u) << c.name << ": loading writes nothing";
  }
}

TEST(EvidenceLoad, PreviewsFollowTheDiskAndAudioOnlySourcesAreConverted) {
  test::TempDir dir;
  const auto project = dir.path();
  auto video = complete_video(hash_of('a'), "a.mp4");
  video.preview_path = "Tovra/analysis/stale/preview.mp4";  // replaced either way
  auto gone = complete_video(hash_of('b'), "b.mp4");
  auto made_audio = complete_video(hash_of('c'), "c.mp4");
  write_file(evidence_dir(project, hash_of('c'), "video") / "preview.mp4", "mp4");
  auto safe = complete_video(hash_of('d'), "d.mp4");
  safe.kind = "audio";
  safe.frames = {{"f1", 0, "Tovra/analysis/" + hash_of('d') + "-audio-only/frames/f1.jpg"}};
  safe.pages = {"Tovra/analysis/" + hash_of('d') + "-audio-only/sheet-0001.jpg"};
  Index index;
  index.assets = {video, gone, made_audio, safe};
  index.audio_only_paths = {"c.mp4", "d.mp4"};
  write_index(project, index);
  write_file(evidence_dir(project, hash_of('a'), "video") / "preview.mp4", "mp4");

  auto loaded = load(project);
  ASSERT_EQ(loaded.assets.size(), 4u);
  EXPECT_EQ(loaded.assets[0].preview_path, "Tovra/analysis/" + hash_of('a') + "/preview.mp4");
  EXPECT_EQ(loaded.assets[1].preview_path, std::nullopt);
  const auto& c = loaded.assets[2];
  EXPECT_EQ(c.kind, "audio");
  EXPECT_TRUE(c.frames.empty() && c.pages.empty());
  EXPECT_FALSE(c.preview_path);
  EXPECT_FALSE(c.visual_complete);
  EXPECT_EQ(loaded.assets[3], safe);
  // A view only: the file keeps what its writer stored.
  EXPECT_EQ(read_file(root(project) / "index.json"), json::to_pretty(index));

  // The preview vanishes again.
  fs::remove(evidence_dir(project, hash_of('a'), "video") / "preview.mp4");
  EXPECT_FALSE(load(project).assets[0].preview_path);
}

TEST(EvidencePaths, FoldersRelativePathsAndSafeAudioVisuals) {
  const fs::path project = "/p/proj";
  EXPECT_EQ(evidence_dir(project, "h", "audio"), fs::path("/p/proj/Tovra/analysis/h-audio-only"));
  EXPECT_EQ(evidence_dir(project, "h", "Audio"), fs::path("/p/proj/Tovra/analysis/h"));
  EXPECT_EQ(rel(project, "/p/proj/Tovra/analysis/h/preview.mp4"), "Tovra/analysis/h/preview.mp4");
  EXPECT_EQ(rel(project, "/p/proj"), "");
  EXPECT_EQ(rel("/p/proj/", "/p/proj/a"), "a");
  EXPECT_EQ(rel(project, "/p/projects/a"), "/p/projects/a");  // component-wise, not by text
  EXPECT_EQ(rel(project, "/elsewhere/a\\b"), "/elsewhere/a/b");
  EXPECT_EQ(rel(project, "/p/proj/bad\xff.mp4"), "bad\xEF\xBF\xBD.mp4");

  auto audio = complete_video(hash_of('e'), "e.wav");
  audio.kind = "audio";
  EXPECT_FALSE(has_safe_audio_visuals(project, audio)) << "frames in the plain hash folder";
  audio.frames[0].path = "Tovra/analysis/" + hash_of('e') + "-audio-only/frames/f1.jpg";
  audio.pages[0] = "Tovra/analysis/" + hash_of('e') + "-audio-only/sheet-0001.jpg";
  EXPECT_TRUE(has_safe_audio_visuals(project, audio));
  audio.preview_path = "x";
  EXPECT_FALSE(has_safe_audio_visuals(project, audio));
  audio.preview_path.reset();
  audio.pages[0] = "Tovra/analysis/" + hash_of('e') + "-audio-only/../elsewhere/sheet-0001.jpg";
  EXPECT_FALSE(has_safe_audio_visuals(project, audio));
  audio.pages[0] = "Tovra/analysis/" + hash_of('e') + "-audio-only/sheet-0001.jpg";
  audio.source_hash = "../../../x";
  EXPECT_FALSE(has_safe_audio_visuals(project, audio)) << "a folder outside the project";
}

TEST(EvidencePaths, ArtifactsStayInsideTheAnalysisFolder) {
  test::TempDir dir;
  const auto project = dir.path();
  const std::string h = hash_of('a');
  write_file(root(project) / h / "frames/f1.jpg", "jpg");
  write_file(project / "secret.jpg", "secret");
  fs::create_symlink(project / "secret.jpg", root(project) / h / "link.jpg");

  EXPECT_EQ(ok(artifact(project, "Tovra/analysis/" + h + "/frames/f1.jpg")),
            fs::canonical(root(project) / h / "frames/f1.jpg"));
  EXPECT_THAT(artifact(project, "Tovra/analysis/" + h + "/../../../secret.jpg"),
              test::IsErr("INVALID", "invalid: ภาพอยู่นอกโปรเจกต์"));
  EXPECT_THAT(artifact(project, "Tovra/analysis/" + h + "/link.jpg"), test::IsErr("INVALID", "ภาพอยู่นอกโปรเจกต์"));
  EXPECT_THAT(artifact(project, (project / "secret.jpg").string()), test::IsErr("INVALID", "ภาพอยู่นอกโปรเจกต์"));
  auto missing = artifact(project, "Tovra/analysis/" + h + "/frames/f9.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "io error: No such file or directory");
}

TEST(EvidencePaths, FrameFilesAreTheLowerCaseJpgsInOrder) {
  test::TempDir dir;
  for (auto name : {"f10.jpg", "f2.jpg", "._f1.jpg", "f3.JPG", "f4.jpeg", "x.png", "a.jpg"})
    write_file(dir.path() / name, "x");
  auto files = ok(frame_files(dir.path()));
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "f10.jpg", "f2.jpg"}));
  EXPECT_THAT(frame_files(dir.path() / "none"), test::IsErr("IO_ERROR", "No such file"));
}

TEST(EvidenceSaved, CompleteOnlyWithEveryFileAndSettledSpeech) {
  test::TempDir dir;
  const auto project = dir.path();
  auto e = complete_video(hash_of('a'), "a.mp4");
  make_files(project, e);
  EXPECT_TRUE(saved(project, e));
  auto failed = e;
  failed.speech_state = "failed";
  failed.engine = "anything";
  EXPECT_TRUE(saved(project, failed));
  auto errored = e;
  errored.error = "io error: x";
  EXPECT_FALSE(saved(project, errored));
  auto old_layout = e;
  old_layout.visual_layout_version = 3;
  EXPECT_FALSE(saved(project, old_layout));
  auto pending = e;
  pending.speech_state = "pending";
  EXPECT_FALSE(saved(project, pending));
  auto no_pages = e;
  no_pages.pages.clear();
  EXPECT_FALSE(saved(project, no_pages));
  fs::remove(project / e.pages[0]);
  EXPECT_FALSE(saved(project, e));
}

// Mend: a writer never silently replaces an index it could not read.
TEST(EvidenceMends, AWriterKeepsAnUnreadableIndexAsideAndLoadStaysSilent) {
  test::TempDir dir;
  const auto project = dir.path();
  const std::string damaged = R"({"assets":[{"schema":2,"sourceHash":"x"}],"sourcePaths":["keep.mp4"]})";
  write_file(root(project) / "index.json", damaged);
  EXPECT_EQ(load(project), Index{});
  EXPECT_EQ(read_file(root(project) / "index.json"), damaged);

  auto loaded = load_for_update(project);
  EXPECT_TRUE(loaded.unreadable);
  EXPECT_EQ(read_file(root(project) / "index.json"), damaged) << "loading for an update reads only";
  loaded.index.assets.push_back(complete_video(hash_of('a'), "a.mp4"));
  ok(save_index(project, loaded));

  std::vector<fs::path> aside;
  for (const auto& f : fs::directory_iterator(root(project)))
    if (f.path().filename().string().starts_with("index.json.unreadable-")) aside.push_back(f.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged);
  const auto suffix = aside[0].filename().string().substr(std::string("index.json.unreadable-").size());
  EXPECT_FALSE(suffix.empty());
  EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(load(project).assets.size(), 1u);

  // A missing or empty index has nothing to keep.
  test::TempDir other;
  write_file(root(other.path()) / "index.json", "");
  auto fresh = load_for_update(other.path());
  EXPECT_FALSE(fresh.unreadable);
  ok(save_index(other.path(), fresh));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(root(other.path()))) ++files;
  EXPECT_EQ(files, 1u);
}

// Mend: the stored page and preview names are not paths to trust.
TEST(EvidenceMends, AKindChangeDeletesOnlyTheAnalysisOwnFilesInsideTheEvidenceFolder) {
  test::TempDir dir;
  const auto project = dir.path();
  const std::string h = hash_of('a');
  const auto folder = evidence_dir(project, h, "audio");
  write_file(folder / "frames/f1.jpg", "jpg");
  write_file(folder / "sheet-0001.jpg", "page");
  write_file(folder / "preview.mp4", "mp4");
  write_file(folder / "manifest.json", "{}");
  write_file(folder / "notes.jpg", "not a page");
  write_file(project / "sheet-0002.jpg", "outside");
  write_file(project / "precious.jpg", "outside");
  write_file(project / "elsewhere/preview.mp4", "outside");
  fs::create_symlink(project / "sheet-0002.jpg", folder / "sheet-0003.jpg");
  write_file(project / "linked/keep.jpg", "kept");
  fs::create_symlink(project / "linked", folder / "frames/inner");

  auto e = complete_video(h, "a.mp4");
  e.pages = {"Tovra/analysis/" + h + "-audio-only/sheet-0001.jpg", "../../sheet-0002.jpg", "../../precious.jpg",
             "Tovra/analysis/" + h + "-audio-only/sheet-0003.jpg", "Tovra/analysis/" + h + "-audio-only/notes.jpg",
             "Tovra/analysis/" + h + "-audio-only/manifest.json"};
  e.preview_path = "../../elsewhere/preview.mp4";
  ok(drop_visuals_for_kind(folder, e, "audio"));

  EXPECT_FALSE(fs::exists(folder / "frames"));
  EXPECT_FALSE(fs::exists(folder / "sheet-0001.jpg"));
  EXPECT_FALSE(fs::exists(folder / "preview.mp4")) << "only its name counts, and it is the preview's";
  EXPECT_TRUE(fs::is_symlink(folder / "sheet-0003.jpg")) << "a link named like a page is not a plain file";
  EXPECT_EQ(read_file(project / "sheet-0002.jpg"), "outside");
  EXPECT_EQ(read_file(project / "precious.jpg"), "outside");
  EXPECT_EQ(read_file(project / "elsewhere/preview.mp4"), "outside");
  EXPECT_EQ(read_file(project / "linked/keep.jpg"), "kept") << "a link inside frames is removed, not followed";
  EXPECT_TRUE(fs::exists(folder / "notes.jpg"));
  EXPECT_TRUE(fs::exists(folder / "manifest.json"));
  EXPECT_EQ(e.kind, "audio");
  EXPECT_TRUE(e.frames.empty() && e.pages.empty());
  EXPECT_FALSE(e.preview_path);
  EXPECT_FALSE(e.visual_complete);

  EXPECT_TRUE(is_page_name("sheet-0042.jpg"));
  for (auto bad : {"sheet-42.jpg", "sheet-00a1.jpg", "sheet-0001.JPG", "xsheet-0001.jpg", "sheet-00001.jpg"})
    EXPECT_FALSE(is_page_name(bad)) << bad;

  EXPECT_THAT(checked_evidence_dir(project, "../" + std::string(61, 'a'), "video"),
              test::IsErr("INVALID", "invalid asset id"));
  EXPECT_THAT(checked_evidence_dir(project, std::string(63, 'a'), "video"), test::IsErr("INVALID", "invalid asset id"));
  EXPECT_EQ(ok(checked_evidence_dir(project, std::string(64, 'A'), "audio")), evidence_dir(project, std::string(64, 'A'), "audio"));
}

}  // namespace
}  // namespace tovra::analysis
