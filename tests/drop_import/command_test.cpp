#include "drop_import/command.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "../support/recording_sink.hpp"
#include "../support/temp_dir.hpp"
#include "drop_import/copy.hpp"
#include "drop_import/progress.hpp"

namespace tovra::drop_import {
namespace {

namespace fs = std::filesystem;

// Points HOME and XDG_CONFIG_HOME into a temporary folder for one test.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    save("HOME");
    save("XDG_CONFIG_HOME");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  }
  ~ScopedHome() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  void save(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

Result<std::optional<std::string>> no_projects(const std::string&) { return std::optional<std::string>(); }

TEST(DropRoot, VideosFolderOfTheUserElseMovies) {
  test::TempDir home;
  ScopedHome scoped(home.path());
  EXPECT_EQ(*drop_root(), home.path() / "Movies" / "Tovra");
  test::write_file(home.path() / ".config/user-dirs.dirs",
                   "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Vids\"\n");
  EXPECT_EQ(*drop_root(), home.path() / "Vids" / "Tovra");
  test::write_file(home.path() / ".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"/srv/videos\"\n");
  EXPECT_EQ(*drop_root(), fs::path("/srv/videos/Tovra"));
}

TEST(DropCommand, WithoutProjectCopiesIntoANewNamedFolder) {
  test::TempDir home;
  ScopedHome scoped(home.path());
  test::write_file(home.path() / "desk/Wedding: day.mov", std::string(1000, 'w'));
  fs::create_directories(home.path() / "desk/folder");
  fs::create_directories(home.path() / "Movies/Tovra/Wedding day-2026-12-16");
  test::RecordingSink sink;

  const std::vector<std::string> paths = {(home.path() / "desk/folder").string(),
                                          (home.path() / "desk/Wedding: day.mov").string()};
  auto out = copy_dropped_files({paths, std::nullopt, "2026-12-16 10:30"}, no_projects, sink);
  ASSERT_TRUE(out) << out.error().display();
  const fs::path folder = home.path() / "Movies/Tovra/Wedding day-2026-12-16-2";
  EXPECT_EQ((*out)["folder"], folder.string());
  EXPECT_EQ((*out)["created"], true);
  EXPECT_EQ((*out)["copied"][0]["to"], (folder / "Wedding: day.mov").string());
  EXPECT_EQ(out->begin().key(), "folder");

  auto events = sink.named(events::kDropCopy);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (nlohmann::json{{"file", "Wedding: day.mov"}, {"index", 0}, {"count", 1},
                                            {"copiedBytes", 0}, {"totalBytes", 1000}}));
  EXPECT_EQ(events.back()["copiedBytes"], 1000);
}

TEST(DropCommand, WithoutProjectNeedsAFileAndNamesTheFolderAfterIt) {
  test::TempDir home;
  ScopedHome scoped(home.path());
  fs::create_directories(home.path() / "desk/folder");
  test::RecordingSink sink;

  for (const std::vector<std::string>& paths :
       {std::vector<std::string>{}, std::vector<std::string>{(home.path() / "desk/folder").string()}}) {
    auto out = copy_dropped_files({paths, std::nullopt, ""}, no_projects, sink);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), "invalid: ไม่มีไฟล์ให้คัดลอก");
  }

  // A path that is gone still names the folder; the folder is then removed.
  const std::string gone = (home.path() / "desk/gone clip.mp4").string();
  auto out = copy_dropped_files({{(home.path() / "desk/folder").string(), gone}, std::nullopt, ""}, no_projects, sink);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["folder"], (home.path() / "Movies/Tovra/gone clip").string());
  EXPECT_EQ((*out)["created"], false);
  EXPECT_EQ((*out)["failed"][0]["reason"], "ไม่พบไฟล์นี้แล้ว");
  EXPECT_FALSE(fs::exists(home.path() / "Movies/Tovra/gone clip"));
  EXPECT_TRUE(sink.events().empty());
}

TEST(DropCommand, WithProjectUsesItsFootageFolder) {
  test::TempDir dir;
  test::RecordingSink sink;
  const fs::path footage = dir.path() / "footage";
  fs::create_directories(footage);
  fs::create_directories(dir.path() / "only-a-folder");
  test::write_file(dir.path() / "a.mov", "a");
  auto lookup = [&](const std::string& id) -> Result<std::optional<std::string>> {
    if (id == "broken") return fail(AppError::db("disk I/O error", 10));
    if (id == "p1") return std::optional<std::string>(footage.string());
    return std::optional<std::string>();
  };

  auto out = copy_dropped_files({{(dir.path() / "a.mov").string()}, "p1", ""}, lookup, sink);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["created"], false);
  EXPECT_EQ((*out)["copied"][0]["to"], (footage / "a.mov").string());

  auto folders_only = copy_dropped_files({{(dir.path() / "only-a-folder").string()}, "p1", ""}, lookup, sink);
  ASSERT_TRUE(folders_only);
  EXPECT_EQ(folders_only->dump(),
            nlohmann::ordered_json({{"folder", footage.string()}, {"created", false}, {"copied", nlohmann::json::array()},
                                    {"skipped", nlohmann::json::array()}, {"failed", nlohmann::json::array()}})
                .dump());

  auto unknown = copy_dropped_files({{}, "p9", ""}, lookup, sink);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "not found: project p9");
  auto broken = copy_dropped_files({{}, "broken", ""}, lookup, sink);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), AppError::Kind::Db);
}

TEST(DropProgress, FirstAtOnceThenAtMostEvery200msAndAlwaysTheLast) {
  test::RecordingSink sink;
  auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  ProgressEmitter emit(sink, [&] { return now; });
  auto step = [&](int ms, uint64_t copied, uint64_t total) {
    now += std::chrono::milliseconds(ms);
    emit({"f.mov", 0, 1, copied, total});
  };
  step(0, 0, 100);    // sent: the first
  step(100, 10, 100); // dropped
  step(99, 20, 100);  // dropped (199 ms)
  step(1, 30, 100);   // sent (200 ms)
  step(50, 100, 100); // sent: reaches the total
  step(0, 0, 0);      // sent: empty files always reach their total
  step(0, 0, 0);
  std::vector<uint64_t> sent;
  for (const auto& e : sink.named(events::kDropCopy)) sent.push_back(e["copiedBytes"].get<uint64_t>());
  EXPECT_EQ(sent, (std::vector<uint64_t>{0, 30, 100, 0, 0}));
}

TEST(DropProgress, TheEventSendsTheFiveKeysInTheRecordsOrder) {
  test::RecordingSink sink;
  ProgressEmitter emit(sink);
  emit({"ฟุตเทจ \"1\".mov", 2, 3, 10, 18446744073709551615u});
  auto texts = sink.texts(events::kDropCopy);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            R"({"file":"ฟุตเทจ \"1\".mov","index":2,"count":3,"copiedBytes":10,"totalBytes":18446744073709551615})");
}

}  // namespace
}  // namespace tovra::drop_import
