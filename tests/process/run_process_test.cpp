// The analysis runner's watched child process: its texts, the line feed, the
// computer's sleep on an injected clock, and the picture-decode check on a
// real ffmpeg decode of damaged H.264.
#include "analysis/run_process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "log.hpp"
#include "process/lavfi.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::analysis {
namespace {

using namespace std::chrono_literals;
using process::Command;
using test::IsErr;
using test::ok;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Command sh(std::string script) { return Command("sh", {"-c", std::move(script)}); }
CancelHook never() { return [] { return false; }; }

// Every log line written while it lives.
class LogLines {
 public:
  LogLines() {
    log::set_observer([this](log::Level, const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }
  ~LogLines() { log::set_observer({}); }
  std::vector<std::string> matching(std::string_view piece) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find(piece) != std::string::npos) out.push_back(l);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A clock whose time moves by a fixed step per sleep (a real millisecond
// passes so the child gets to run), with one scripted jump.
class JumpClock final : public liveness::Clock {
 public:
  JumpClock(Duration step, int jump_at = -1, Duration jump = {}) : step_(step), jump_at_(jump_at), jump_(jump) {}
  Duration now() override { return now_; }
  void sleep(Duration) override {
    std::this_thread::sleep_for(1ms);
    now_ += (sleeps_++ == jump_at_) ? jump_ : step_;
  }

 private:
  Duration step_;
  int jump_at_;
  Duration jump_;
  int sleeps_ = 0;
  Duration now_{};
};

TEST(RunProcess, CancelledBeforeStartStartsNothing) {
  test::TempDir dir;
  const auto marker = dir.path() / "started";
  auto r = run(sh("touch '" + marker.string() + "'"), dir.path(), [] { return true; });
  EXPECT_THAT(r, IsErr("INVALID", "CANCELED"));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RunProcess, SuccessIsStandardOutputLineFeedAndErrorOutput) {
  test::TempDir dir;
  EXPECT_EQ(ok(run(sh("printf out"), dir.path(), never())), "out\n");
  EXPECT_EQ(ok(run(sh("printf 'a\\nb\\n'; printf 'warn\\n' >&2"), dir.path(), never())), "a\nb\n\nwarn\n");
  // Nothing is left in the work folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RunProcess, FailureTextsCarryStatusDetailAndTail) {
  test::TempDir dir;
  std::string slot = "old";
  auto r = run_process(sh("printf '  first\\nlast words  \\n' >&2; exit 1"), dir.path(), never(), 1500,
                       ProcessWatch::production(), &slot);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid: อ่านไฟล์ไม่สำเร็จ: [exit code 1]\nfirst\nlast words");
  EXPECT_EQ(failed_status(r.error().text()), "exit code 1");
  EXPECT_EQ(slot, "first\nlast words");

  auto killed = run(sh("kill -9 $$"), dir.path(), never());
  ASSERT_FALSE(killed);
  EXPECT_EQ(failed_status(killed.error().text()), "signal 9");

  auto ill = run(sh("printf 'bad cpu\\n' >&2; kill -ILL $$"), dir.path(), never());
  EXPECT_THAT(ill, IsErr("INVALID", "ตัวถอดเสียงไม่รองรับ CPU เครื่องนี้ [SIGILL] · bad cpu"));

  // The tail limit counts characters from the end, whatever their bytes.
  auto thai = run_process(sh("printf 'กขคง' >&2; exit 3"), dir.path(), never(), 2, ProcessWatch::production());
  EXPECT_THAT(thai, IsErr("INVALID", "[exit code 3]\nคง"));
}

TEST(RunProcess, StatusHelpers) {
  EXPECT_EQ(failed_status("อ่านไฟล์ไม่สำเร็จ: [signal 11]\ntail"), "signal 11");
  EXPECT_EQ(failed_status("อ่านไฟล์ไม่สำเร็จ: exit code 1"), std::nullopt);
  EXPECT_EQ(failed_status("other [x]"), std::nullopt);
  EXPECT_EQ(short_detail("two \n\twords"), "two words");
  const std::string long_text(300, 'x');
  EXPECT_EQ(short_detail(long_text), "…" + std::string(160, 'x'));
  EXPECT_EQ(child_cpu_time(0), std::nullopt);
}

TEST(RunProcess, EachErrorLineIsFedOnceAcrossCycles) {
  test::TempDir dir;
  ProcessWatch watch = ProcessWatch::production();
  std::vector<std::string> lines;
  watch.on_line = [&](std::string_view l) { lines.emplace_back(l); };
  // Bytes of one line arrive in different poll cycles; the last line has no
  // line feed; one line is not UTF-8.
  auto r = run_process(
      sh("printf ab >&2; sleep 0.2; printf 'c\\nde' >&2; sleep 0.2; printf 'f\\n\\377x\\n' >&2; printf last >&2"),
      dir.path(), never(), 1500, watch);
  EXPECT_THAT(lines, ElementsAre("abc", "def", "\xEF\xBF\xBDx"));
  // Error output that is not UTF-8 counts as empty at the end.
  EXPECT_EQ(ok(r), "\n");

  lines.clear();
  auto valid = run_process(sh("printf 'one\\ntwo' >&2"), dir.path(), never(), 1500, watch);
  EXPECT_EQ(ok(valid), "\none\ntwo");
  EXPECT_THAT(lines, ElementsAre("one"));

  auto bad_tail = run_process(sh("printf '\\377\\n' >&2; exit 2"), dir.path(), never(), 1500, watch);
  ASSERT_FALSE(bad_tail);
  EXPECT_EQ(bad_tail.error().text(), "อ่านไฟล์ไม่สำเร็จ: [exit code 2]\n");
}

TEST(RunProcess, StallTextsForSilenceAndIdleness) {
  test::TempDir dir;
  // A silent child that keeps the CPU busy: stopped after 600 s of silence.
  JumpClock busy_clock(10s);
  ProcessWatch busy = ProcessWatch::production();
  busy.clock = &busy_clock;
  Duration cpu{};
  busy.cpu_time = [&](uint32_t) -> std::optional<Duration> { return cpu += 10s; };
  auto silent = run_process(Command("sleep", {"30"}), dir.path(), never(), 1500, busy);
  EXPECT_THAT(silent, IsErr("INVALID", "SIDECAR_STALLED · no output for 600 seconds · stderr: "));

  // A silent child that uses a quarter of a CPU-second in the window.
  JumpClock idle_clock(10s);
  ProcessWatch idle = ProcessWatch::production();
  idle.clock = &idle_clock;
  int samples = 0;
  idle.cpu_time = [&](uint32_t) -> std::optional<Duration> { return samples++ == 0 ? 0ms : 250ms; };
  auto idled = run_process(Command("sleep", {"30"}), dir.path(), never(), 1500, idle);
  EXPECT_THAT(idled, IsErr("INVALID",
                           "SIDECAR_STALLED · no output for 180 seconds and only 0.250 CPU-seconds in the idle window "
                           "· stderr: "));
}

TEST(RunProcess, BusyHookLongerLimitAndReports) {
  test::TempDir dir;
  JumpClock clock(10s);
  ProcessWatch watch = ProcessWatch::production();
  watch.clock = &clock;
  Duration cpu{};
  watch.cpu_time = [&](uint32_t) -> std::optional<Duration> { return cpu += 10s; };
  std::vector<Duration> reports;
  BusyHook hook{[&](Duration active) { reports.push_back(active); }, 1800s};
  auto r = run_process(Command("sleep", {"30"}), dir.path(), never(), 1500, watch, nullptr, hook);
  EXPECT_THAT(r, IsErr("INVALID", "SIDECAR_STALLED · no output for 1800 seconds · stderr: "));
  // One report per busy sample (every 60 s of active time).
  ASSERT_GE(reports.size(), 20u);
  EXPECT_EQ(reports[0], 60s);
  EXPECT_EQ(reports[1], 120s);
}

TEST(RunProcess, GapOverFifteenSecondsIsSleepNotRunningTime) {
  test::TempDir dir;
  LogLines logs;
  // 20 s between two polls: the computer slept. With a 10 s time limit the
  // run is not stopped for time; it ends when the caller cancels.
  JumpClock slept_clock(1ms, 3, 20s);
  ProcessWatch watch = ProcessWatch::production();
  watch.clock = &slept_clock;
  watch.time_limit = 10s;
  int asked = 0;
  std::vector<Duration> busy_reports;
  BusyHook hook{[&](Duration active) { busy_reports.push_back(active); }, 1800s};
  auto r = run_process(Command("sleep", {"30"}), dir.path(), [&] { return ++asked > 40; }, 1500, watch, nullptr,
                       hook);
  EXPECT_THAT(r, IsErr("INVALID", "CANCELED"));
  EXPECT_THAT(logs.matching("the computer slept"),
              ElementsAre(HasSubstr("sidecar \"sleep\": the computer slept 20 s; not counted")));
  ASSERT_EQ(busy_reports.size(), 1u);
  EXPECT_LT(busy_reports[0], 1s);

  // Exactly 15 s counts as running time: the 10 s limit is passed.
  JumpClock awake_clock(1ms, 3, 15s);
  watch.clock = &awake_clock;
  asked = 0;
  auto timed_out = run_process(Command("sleep", {"30"}), dir.path(), [&] { return ++asked > 40; }, 1500, watch);
  EXPECT_THAT(timed_out, IsErr("INVALID", "อ่านไฟล์นานเกินไป ลองใหม่อีกครั้ง"));
  EXPECT_EQ(logs.matching("the computer slept").size(), 1u);
}

TEST(RunProcess, DecodeChecksRunWithLevelTaggedVerboseLogging) {
  Command check("/usr/bin/ffmpeg", {"-max_error_rate", "1", "-i", "x.mp4", "-f", "null", "-"});
  EXPECT_TRUE(picture_diagnostics(check));
  EXPECT_THAT(check.args, ElementsAre("-max_error_rate", "1", "-i", "x.mp4", "-f", "null", "-", "-loglevel",
                                      "level+verbose", "-nostats"));
  Command plain("ffmpeg", {"-i", "x.mp4", "-f", "null", "-"});
  EXPECT_FALSE(picture_diagnostics(plain));
  EXPECT_EQ(plain.args.size(), 5u);
  Command probe("ffprobe", {"-max_error_rate", "1"});
  EXPECT_FALSE(picture_diagnostics(probe));
}

// A small H.264 file whose middle bytes are overwritten: most pictures then
// fail to decode, while ffmpeg still exits 0.
std::filesystem::path damaged_h264(const std::filesystem::path& dir, bool damage) {
  const auto path = dir / (damage ? "damaged.mp4" : "clean.mp4");
  auto made = test::run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=160x120:rate=25:duration=4", "-c:v", "libx264", "-bf", "0",
                                   "-movflags", "+faststart", path.string()});
  EXPECT_EQ(made.code, 0) << made.err;
  if (damage) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(f.tellg());
    uint32_t x = 2463534242u;
    for (size_t i = size / 4; i < size * 9 / 10; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      f.seekp(static_cast<std::streamoff>(i));
      f.put(static_cast<char>(x & 0xff));
    }
  }
  return path;
}

TEST(RunProcess, DamagedPicturesFailTheDecodeCheckOnRealFfmpeg) {
  test::TempDir dir;
  ProcessWatch watch = ProcessWatch::production();
  std::vector<std::string> lines;
  watch.on_line = [&](std::string_view l) { lines.emplace_back(l); };
  auto decode = [&](const std::filesystem::path& file) {
    return run_process(Command("ffmpeg", {"-hide_banner", "-max_error_rate", "1", "-i", file.string(), "-f", "null",
                                          "-"}),
                       dir.path(), never(), 1500, watch);
  };

  auto damaged = decode(damaged_h264(dir.path(), true));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), AppError::Kind::Invalid);
  EXPECT_THAT(damaged.error().text(), StartsWith("PICTURE_DECODE_FAILED: damaged picture decoder · "));
  // The tail holds the decoder's errors without their level tags.
  EXPECT_THAT(damaged.error().text(), HasSubstr("\nError while decoding stream #0:0"));
  EXPECT_THAT(damaged.error().text(), ::testing::Not(HasSubstr("[error]")));
  // Lines reach the caller cleaned, verbose ones not at all.
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    EXPECT_THAT(l, ::testing::Not(HasSubstr("[verbose]")));
    EXPECT_THAT(l, ::testing::Not(HasSubstr("[error] ")));
  }

  lines.clear();
  const std::string clean = ok(decode(damaged_h264(dir.path(), false)));
  EXPECT_THAT(clean, StartsWith("\n"));
  EXPECT_THAT(clean, ::testing::Not(HasSubstr("[verbose]")));
}

}  // namespace
}  // namespace tovra::analysis
