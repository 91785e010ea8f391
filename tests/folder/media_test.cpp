#include "folder/media.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../process/lavfi.hpp"
#include "../support/step_clock.hpp"
#include "../support/temp_dir.hpp"

namespace tovra::folder {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

std::vector<std::string> paths(const std::vector<MediaFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

TEST(FolderScan, ListsSkipsAndSorts) {
  TempDir dir;
  const auto& d = dir.path();
  for (const char* f : {"a.MP4", ".hidden.mp4", "notes.txt", "Tovra/render.mp4", "sub/TOVRA/x.mp4", "sub/tovra/y.mov",
                        "Tovra2/kept.mov", "clip.heic", "song.aif", "song.AIFF", "movie.mpeg", ".mp4", "mp4",
                        "day1/cam a/clip.mov", "B.mov", "a/x.mov", "a-b.mp4", "clip 2.mp4", "clip10.mp4",
                        ".cache/z.mp4"}) {
    write_file(d / f, "x");
  }
  fs::create_directory_symlink(d / "day1", d / "linked-folder");
  fs::create_symlink(d / "B.mov", d / "link.mov");
  auto files = list_media(d);
  std::vector<std::string> want = {"B.mov",     "Tovra2/kept.mov", "a-b.mp4",  "a.MP4",    "a/x.mov",
                                   "clip 2.mp4", "clip.heic",      "clip10.mp4", "day1/cam a/clip.mov",
                                   "song.AIFF", "song.aif"};
  EXPECT_EQ(paths(files), want);
  auto find = [&](const std::string& p) {
    return *std::find_if(files.begin(), files.end(), [&](const MediaFile& f) { return f.path == p; });
  };
  EXPECT_EQ(find("a.MP4").kind, "video");
  EXPECT_EQ(find("clip.heic").kind, "image");
  EXPECT_EQ(find("song.AIFF").kind, "audio");
  EXPECT_EQ(find("a.MP4").size, 1);
  EXPECT_GT(find("a.MP4").modified, 1'600'000'000'000);
  EXPECT_EQ(find("a.MP4").to_json().dump().substr(0, 29), R"({"kind":"video","modifiedMs":)");
}

TEST(FolderScan, MissingFolderGivesEmptyList) { EXPECT_TRUE(list_media("/nonexistent/footage").empty()); }

TEST(FolderScan, PlainPathText) {
  EXPECT_EQ(plain_path_text("\\\\?\\C:\\Users\\me\\a.mov"), "C:\\Users\\me\\a.mov");
  EXPECT_EQ(plain_path_text("\\\\?\\UNC\\server\\share\\a.mov"), "\\\\server\\share\\a.mov");
  EXPECT_EQ(plain_path_text("/Users/me/a.mov"), "/Users/me/a.mov");
}

TEST(FolderScan, RotatedPictureSwapsSides) {
  auto shape = shape_from_probe(nlohmann::json::parse(
      R"({"format":{"duration":"4.5"},"streams":[{"codec_type":"video","width":1920,"height":1080,
          "side_data_list":[{"rotation":-90}]}]})"));
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->width, 1080);
  EXPECT_EQ(shape->height, 1920);
  EXPECT_DOUBLE_EQ(shape->duration, 4.5);
}

TEST(FolderScan, MeasuredListing) {
  TempDir dir;
  ASSERT_TRUE(test::make_clip(dir.path() / "clip.mp4", "160x120", 1.0));
  ASSERT_EQ(test::run("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.5", (dir.path() / "song.wav").string()}).code, 0);
  ASSERT_EQ(test::run("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "color=size=64x48:duration=0.04",
                                 "-frames:v", "1", (dir.path() / "still.png").string()}).code, 0);
  write_file(dir.path() / "broken.mov", "not media");
  auto files = list_media(dir.path());
  auto measured = with_media_shape(dir.path(), files, std::chrono::seconds(3), std::chrono::seconds(20));
  ASSERT_EQ(measured.size(), 4u);
  EXPECT_EQ(measured[0]["path"], "broken.mov");
  EXPECT_EQ(measured[0]["shape"], "unreadable");
  EXPECT_EQ(measured[1]["width"], 160);
  EXPECT_EQ(measured[1]["height"], 120);
  EXPECT_NEAR(measured[1]["durationMs"].get<double>(), 1000, 60);
  EXPECT_FALSE(measured[2].contains("width"));  // song.wav
  EXPECT_EQ(measured[2]["durationMs"], 500);
  EXPECT_EQ(measured[3]["width"], 64);  // still.png
  EXPECT_FALSE(measured[3].contains("durationMs"));

  auto skipped = with_media_shape(dir.path(), files, std::chrono::seconds(3), std::chrono::seconds(0));
  for (const auto& j : skipped) EXPECT_EQ(j["shape"], "skipped");
}

TEST(FolderScan, HangingProberIsKilledAtTheLimit) {
  TempDir dir;
  write_file(dir.path() / "a.mp4", "x");
  test::StepClock clock;
  // A fifo makes ffprobe wait for ever on its input.
  ASSERT_EQ(::mkfifo((dir.path() / "b.mp4").c_str(), 0600), 0);
  EXPECT_FALSE(media_shape(dir.path() / "b.mp4", std::chrono::milliseconds(300), &clock));
  // Killed at its limit by the scan's own clock.
  EXPECT_GE(clock.now(), std::chrono::milliseconds(300));
  EXPECT_LT(clock.now(), std::chrono::milliseconds(320));
}

}  // namespace
}  // namespace tovra::folder
