#include "support/build_paths.hpp"
#include "video_runtime/runtime.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace tovra::video_runtime {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

const fs::path kRuntime = fs::path(tovra::test::source_dir()) / "resources" / "video-runtime";
bool assembled() { return fs::exists(kRuntime / "manifest.json") && fs::exists(kRuntime / "node_modules" / "three"); }

class VideoRuntime : public ::testing::Test {
 protected:
  TempDir cache_;
  Folders folders_{kRuntime, cache_.path() / "hyperframes-extract"};
};

TEST(VideoRuntimeFolder, MissingOrBrokenManifest) {
  TempDir dir;
  const std::string missing = R"({"ready":false,"reason":"Bundled video runtime missing; rebuild or reinstall Tovra"})";
  EXPECT_EQ(status_at(dir.path()).dump(), missing);
  write_file(dir.path() / "manifest.json", "{not json");
  EXPECT_EQ(status_at(dir.path()).dump(), missing);
}

// Valid JSON that is not an object is a manifest without keys: the full
// status, every entry listed missing, not the bare "missing" answer.
TEST(VideoRuntimeFolder, NonObjectManifestListsEveryEntryMissing) {
  for (const char* text : {"[]", "[\"bin/node\"]", "\"bin/node\"", "42", "null", "true"}) {
    SCOPED_TRACE(text);
    TempDir dir;
    write_file(dir.path() / "bin" / "node", "");
    write_file(dir.path() / "manifest.json", text);
    auto s = status_at(dir.path());
    EXPECT_EQ(s["ready"], false);
    EXPECT_FALSE(s.contains("reason"));
    EXPECT_EQ(s["missing"], nlohmann::json({"nodePath", "browserPath", "launcher", "gsapPath"}));
    EXPECT_EQ(s["gsap"], (dir.path() / "").string());
    EXPECT_TRUE(s["platform"].is_null());
    EXPECT_TRUE(s["versions"]["node"].is_null());
    EXPECT_EQ(s["root"], dir.path().string());
  }
}

// A manifest nested past the reader's depth limit is not valid JSON here:
// the bare answer, and no recursion on the way.
TEST(VideoRuntimeFolder, ManifestTooDeepIsMissing) {
  TempDir dir;
  write_file(dir.path() / "manifest.json", std::string(200000, '[') + std::string(200000, ']'));
  auto s = status_at(dir.path());
  EXPECT_EQ(s, nlohmann::json({{"ready", false}, {"reason", "Bundled video runtime missing; rebuild or reinstall Tovra"}}));
}

TEST(VideoRuntimeFolder, MissingEntriesAndSortedKeys) {
  TempDir dir;
  write_file(dir.path() / "manifest.json", R"({"nodePath":"bin/node","browserPath":"chrome","launcher":"launcher.mjs","gsapPath":7})");
  write_file(dir.path() / "bin" / "node", "");
  auto s = status_at(dir.path());
  EXPECT_FALSE(s["ready"]);
  EXPECT_EQ(s["missing"], nlohmann::json({"browserPath", "launcher", "gsapPath"}));
  EXPECT_EQ(s["gsap"], (dir.path() / "").string());
  EXPECT_TRUE(s["platform"].is_null());
  EXPECT_EQ(s["versions"]["three"], "0.181.2");
  EXPECT_EQ(s["argvPrefix"], nlohmann::json({(dir.path() / "launcher.mjs").string()}));
  const std::string text = s.dump();
  EXPECT_LT(text.find("\"arch\""), text.find("\"argvPrefix\""));
  EXPECT_LT(text.find("\"argvPrefix\""), text.find("\"ffmpeg\""));
  EXPECT_LT(text.find("\"usage\""), text.find("\"versions\""));

  write_file(dir.path() / "chrome", "");
  write_file(dir.path() / "launcher.mjs", "");
  write_file(dir.path() / "manifest.json", R"({"nodePath":"bin/node","browserPath":"chrome","launcher":"launcher.mjs","gsapPath":"gsap.min.js"})");
  write_file(dir.path() / "gsap.min.js", "gsap");
  auto ok = status_at(dir.path());
  EXPECT_TRUE(ok["ready"]);
  EXPECT_EQ(ok["missing"], nlohmann::json::array());
}

// Folders travel with each call: two runtimes in one process answer for
// themselves, whichever was asked first.
TEST(VideoRuntimeFolder, EachCallReportsItsOwnFolders) {
  TempDir a, b;
  for (const TempDir* dir : {&a, &b}) {
    write_file(dir->path() / "manifest.json", "{}");
    const Folders folders{dir->path(), dir->path() / "cache" / "hyperframes-extract"};
    auto s = status(folders);
    EXPECT_EQ(s["root"], dir->path().string());
    EXPECT_EQ(s["node"], (dir->path() / "bin" / "node").string());
    EXPECT_TRUE(s["three"].is_null());  // no npm copy of three in this folder
    process::Command c("node");
    configure_command(c, folders);
    EXPECT_EQ(c.env_value("HYPERFRAMES_EXTRACT_CACHE_DIR"), (dir->path() / "cache" / "hyperframes-extract").string());
  }
  EXPECT_EQ(status_at(a.path())["node"], "");
}

TEST(VideoRuntimeFolder, RendererEnvironment) {
  process::Command c("node");
  configure_command_with_cache_dir(c, std::nullopt);
  EXPECT_EQ(c.env_value("HYPERFRAMES_EXTRACT_CACHE_DIR"), "off");
  EXPECT_EQ(c.env_value("HYPERFRAMES_NO_TELEMETRY"), "1");
  EXPECT_EQ(c.env_value("DO_NOT_TRACK"), "1");
  EXPECT_EQ(c.env_value("HYPERFRAMES_EXTRACT_CACHE_MAX_MB"), "512");
  configure_command_with_cache_dir(c, fs::path("/c/x"));
  EXPECT_EQ(c.env_value("HYPERFRAMES_EXTRACT_CACHE_DIR"), "/c/x");
}

TEST(VideoRuntimeFolder, CacheFolderIsPerUserNeverSharedTmp) {
  const char* old = std::getenv("XDG_CACHE_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_CACHE_HOME", "/home/u/.cache", 1);
  EXPECT_EQ(user_cache_dir(), fs::path("/home/u/.cache/app.tovra.desktop"));
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  auto fallback = user_cache_dir();
  if (old) ::setenv("XDG_CACHE_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
  if (fallback) {
    EXPECT_NE(fallback->string().rfind("/tmp", 0), 0u);
  }
}

TEST_F(VideoRuntime, StatusOfAssembledRuntimeWithThreeInCache) {
  if (!assembled()) GTEST_SKIP() << "run scripts/setup-extra to assemble the video runtime";
  auto s = status(folders_);
  EXPECT_TRUE(s["ready"]) << s.dump();
  EXPECT_EQ(s["versions"]["hyperframes"], "0.8.36");
  EXPECT_EQ(s["node"], (kRuntime / "bin" / "node").string());
  const fs::path three = cache_.path() / "tovra-three-0.181.2" / "three.module.min.js";
  EXPECT_EQ(s["three"], three.string());
  EXPECT_EQ(fs::file_size(three), 355035u);
  EXPECT_EQ(fs::file_size(three.parent_path() / "three.core.min.js"), 380264u);
  EXPECT_EQ(engine_at(kRuntime).program, (kRuntime / "bin" / "node").string());
}

TEST_F(VideoRuntime, LibrariesCopiedIntoWorkFolderOnce) {
  if (!assembled()) GTEST_SKIP() << "run scripts/setup-extra to assemble the video runtime";
  TempDir work;
  auto s1 = status(folders_);
  gsap_into(s1, work.path() / "run1", kRuntime);
  const fs::path gsap = work.path() / "run1" / "gsap.min.js";
  ASSERT_EQ(s1["gsap"], gsap.string());
  EXPECT_TRUE(s1["gsapNote"].get<std::string>().starts_with("gsap.min.js is in your work folder"));
  EXPECT_EQ(s1["three"], (work.path() / "run1" / "three.module.min.js").string());
  const auto first_time = fs::last_write_time(gsap);
  auto s2 = status(folders_);
  gsap_into(s2, work.path() / "run1", kRuntime);
  EXPECT_EQ(fs::last_write_time(gsap), first_time);  // identical bytes: not copied again
  EXPECT_EQ(s2["gsap"], s1["gsap"]);
  EXPECT_EQ(s2["threeNote"], s1["threeNote"]);
}

TEST_F(VideoRuntime, WriteThreeReplacesWrongFileAndLeavesRightOne) {
  if (!assembled()) GTEST_SKIP() << "run scripts/setup-extra to assemble the video runtime";
  TempDir dir;
  write_file(dir.path() / "three.module.min.js", "old");
  ASSERT_TRUE(write_three(kRuntime, dir.path()));
  EXPECT_EQ(fs::file_size(dir.path() / "three.module.min.js"), 355035u);
  const auto t = fs::last_write_time(dir.path() / "three.core.min.js");
  ASSERT_TRUE(write_three(kRuntime, dir.path()));
  EXPECT_EQ(fs::last_write_time(dir.path() / "three.core.min.js"), t);
}

}  // namespace
}  // namespace tovra::video_runtime
