#include "binaries/binaries.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/step_clock.hpp"
#include "../support/temp_dir.hpp"
#include "binaries/child_cwd.hpp"
#include "binaries/describe_exit.hpp"
#include "process/watched.hpp"

namespace tovra::binaries {
namespace {

using test::TempDir;

fs::path script(const fs::path& p, const std::string& body) {
  test::write_file(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms(0755));
  return p;
}

TEST(Binaries, NamesAndCandidateOrder) {
  EXPECT_EQ(names_for(Tool::Ffmpeg), (std::vector<std::string>{"ffmpeg-x86_64-unknown-linux-gnu", "ffmpeg"}));
  auto list = candidates_from(Tool::Ffprobe, std::string("/opt/x/ffprobe"), fs::path("/app"), fs::path("/data"));
  std::vector<fs::path> expected = {"/opt/x/ffprobe",
                                    "/app/ffprobe-x86_64-unknown-linux-gnu",
                                    "/app/ffprobe",
                                    "/data/bin/ffprobe-x86_64-unknown-linux-gnu",
                                    "/data/bin/ffprobe",
                                    "ffprobe"};
  EXPECT_EQ(list, expected);
  // An empty override is ignored; no folder adds nothing.
  EXPECT_EQ(candidates_from(Tool::Ffmpeg, std::string(""), std::nullopt, std::nullopt),
            std::vector<fs::path>{"ffmpeg"});
}

TEST(Binaries, OverrideVariableWinsAndMissingOverrideIsSkipped) {
  TempDir dir;
  auto real = script(dir.path() / "override" / "ffmpeg", "exec /usr/bin/ffmpeg \"$@\"");
  ::setenv("TOVRA_FFMPEG", real.c_str(), 1);
  auto list = candidates(Tool::Ffmpeg, std::nullopt);
  EXPECT_EQ(find_among(Tool::Ffmpeg, list), real);
  ::setenv("TOVRA_FFMPEG", (dir.path() / "missing" / "ffmpeg").c_str(), 1);
  auto next = find(Tool::Ffmpeg, std::nullopt);
  ::unsetenv("TOVRA_FFMPEG");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, fs::path("ffmpeg"));  // found through the search path
}

TEST(Binaries, DataFolderBinAndProbeRules) {
  TempDir dir;
  auto data = dir.path() / "data";
  // Runs but lacks the subtitles filter: passed over.
  script(data / "bin" / "ffmpeg-x86_64-unknown-linux-gnu", "echo ' ... scale  V->V  Scale'");
  // Exits 1 but lists subtitles: accepted.
  auto good = script(data / "bin" / "ffmpeg", "echo ' T.. subtitles  V->V  Render text'; exit 1");
  EXPECT_EQ(find_among(Tool::Ffmpeg, candidates_from(Tool::Ffmpeg, std::nullopt, std::nullopt, data)), good);

  // Prints its version but exits 1: passed over; the real one on PATH wins.
  script(data / "bin" / "ffprobe", "echo 'ffprobe version 5.1'; exit 1");
  EXPECT_EQ(find_among(Tool::Ffprobe, candidates_from(Tool::Ffprobe, std::nullopt, std::nullopt, data)),
            fs::path("ffprobe"));
  // A bare override name goes through the search path without a file check.
  EXPECT_EQ(find_among(Tool::Ffprobe, candidates_from(Tool::Ffprobe, std::string("ffprobe"), std::nullopt, data)),
            fs::path("ffprobe"));
}

TEST(Binaries, NothingCapableAnywhere) {
  TempDir dir;
  auto bad = script(dir.path() / "ffmpeg", "exit 0");
  EXPECT_FALSE(find_among(Tool::Ffmpeg, {bad, dir.path() / "absent", fs::path("no-such-ffmpeg-program")}));
}

TEST(Binaries, ProbeOfHangingCandidateGivesUpAtItsLimit) {
  TempDir dir;
  auto hang = script(dir.path() / "ffprobe", "sleep 100");
  test::StepClock clock;
  EXPECT_FALSE(is_capable_within(Tool::Ffprobe, hang, std::chrono::milliseconds(300), &clock));
  // Given up at its limit by the probe's own clock, not after the child's 100 s.
  EXPECT_GE(clock.now(), std::chrono::milliseconds(300));
  EXPECT_LT(clock.now(), std::chrono::milliseconds(300) + liveness::WatchSettings{}.poll + liveness::WatchSettings{}.reader_grace);
  EXPECT_EQ(kProbeLimitSeconds, 30);  // start-up waits at most this long per candidate
}

TEST(Binaries, StatusTexts) {
  auto none = status_of(std::nullopt, std::nullopt);
  EXPECT_EQ(none.to_json().dump(), std::string(R"({"ffmpeg_path":null,"ffprobe_path":null,"ready":false,"message":")") +
                                       kFfmpegMissing + "\"}");
  EXPECT_TRUE(std::string(kFfmpegMissing).starts_with("FFMPEG_MISSING · เครื่องนี้หาตัวตัดต่อของแอปไม่เจอ"));
  auto probe_missing = status_of(fs::path("/usr/bin/ffmpeg"), std::nullopt);
  EXPECT_EQ(probe_missing.ffmpeg_path, "/usr/bin/ffmpeg");
  EXPECT_FALSE(probe_missing.ffprobe_path);
  EXPECT_EQ(probe_missing.message, kFfprobeMissing);
  EXPECT_FALSE(probe_missing.ready);
  auto only_probe = status_of(std::nullopt, fs::path("/usr/bin/ffprobe"));
  EXPECT_EQ(only_probe.message, kFfmpegMissing);
  auto both = status_of(fs::path("/a/ffmpeg"), fs::path("/a/ffprobe"));
  EXPECT_TRUE(both.ready);
  EXPECT_EQ(both.message, "");
}

TEST(Binaries, ResolvedOnThisMachineAndCached) {
  init("/nonexistent-data-folder");
  ASSERT_TRUE(require_both());
  auto s = status();
  EXPECT_TRUE(s.ready);
  EXPECT_EQ(path(Tool::Ffprobe), *resolve(Tool::Ffprobe));
  EXPECT_EQ(app_data_dir(), fs::path("/nonexistent-data-folder"));
  init("/other");
  EXPECT_EQ(app_data_dir(), fs::path("/nonexistent-data-folder"));  // first folder kept
}

TEST(Binaries, DescribeExit) {
  struct Case {
    int status;
    const char* text;
  };
  const Case cases[] = {
      {0 << 8, "exit 0"},
      {1 << 8, "exit 1"},
      {SIGKILL, "killed by SIGKILL (signal 9)"},
      {SIGTERM, "killed by SIGTERM (signal 15)"},
      {SIGQUIT, "killed by signal (signal 3)"},
      {0x137f, "ended without an exit code"},  // stopped by SIGSTOP
  };
  for (const auto& c : cases) EXPECT_EQ(dev_binaries::describe_exit(c.status), c.text);
}

TEST(Binaries, ChildCwdLengthRule) {
  EXPECT_TRUE(cwd_fits(std::string(1000, 'a'), false));
  EXPECT_TRUE(cwd_fits(std::string(239, 'a'), true));
  EXPECT_FALSE(cwd_fits(std::string(240, 'a'), true));
  EXPECT_TRUE(cwd_fits("\\\\?\\" + std::string(239, 'a'), true));
  EXPECT_FALSE(cwd_fits(std::string(119, 'a') + "\xF0\x9F\x8E\xAC" + std::string(119, 'a'), true));  // 240 units
  fs::path made;
  {
    auto cwd = child_cwd_on(std::string(300, 'a'), true);
    ASSERT_TRUE(cwd);
    EXPECT_TRUE(cwd->temporary());
    made = cwd->path();
    EXPECT_TRUE(fs::is_directory(made));
  }
  EXPECT_FALSE(fs::exists(made));
  auto same = child_cwd_on("/work", false);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->temporary());
}

}  // namespace
}  // namespace tovra::binaries

namespace tovra::binaries {
namespace {

// Resolution is cached per process, so the "nothing found" case runs in a
// fresh copy of this test program whose search path holds no ffmpeg.
TEST(BinariesMissing, NothingFoundGivesMissingErrorsAndBareNames) {
  process::Command c(fs::read_symlink("/proc/self/exe"), {"--gtest_filter=BinariesNoTools.*"});
  c.set_env("PATH", "/nonexistent").set_env("TOVRA_TEST_NO_TOOLS", "1").remove_env("TOVRA_FFMPEG").remove_env("TOVRA_FFPROBE");
  auto r = liveness::output_watched(c, std::chrono::seconds(60), [] { return false; });
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(liveness::exit_code(r->status), 0) << r->stdout_bytes;
  EXPECT_NE(r->stdout_bytes.find("[  PASSED  ] 1 test"), std::string::npos) << r->stdout_bytes;
}

TEST(BinariesNoTools, InFreshProcess) {
  if (!std::getenv("TOVRA_TEST_NO_TOOLS")) GTEST_SKIP() << "runs only inside the fresh process";
  init("/nonexistent-data");
  auto ff = require(Tool::Ffmpeg);
  ASSERT_FALSE(ff);
  EXPECT_EQ(ff.error().display(), kFfmpegMissing);
  EXPECT_EQ(require_both().error().display(), kFfmpegMissing);
  EXPECT_EQ(require(Tool::Ffprobe).error().display(), kFfprobeMissing);
  EXPECT_EQ(path(Tool::Ffprobe), fs::path("ffprobe"));
  EXPECT_EQ(status().to_json().dump(), status_of(std::nullopt, std::nullopt).to_json().dump());
}

}  // namespace
}  // namespace tovra::binaries
