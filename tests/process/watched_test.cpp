#include "process/watched.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <regex>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <algorithm>
#include <thread>

#include "process/child.hpp"
#include "../support/step_clock.hpp"
#include "../support/temp_dir.hpp"

namespace tovra::liveness {
namespace {

using namespace std::chrono_literals;
using process::Command;

Command sh(std::string script) { return Command("sh", {"-c", std::move(script)}); }
CancelCheck never() { return [] { return false; }; }

// A process counts as gone when it no longer exists or is only a zombie
// waiting for the system's reaper.
bool alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

uintmax_t file_size_or_zero(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

bool eventually_gone(pid_t pid) {
  for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
  return !alive(pid);
}

// A child that ends at once is looked at after milliseconds, not after a
// whole poll: the watch starts with short sleeps that double up to the poll.
class RecordingClock final : public Clock {
 public:
  Duration now() override { return real_.now(); }
  void sleep(Duration d) override {
    slept.push_back(d);
    real_.sleep(d);
  }
  std::vector<Duration> slept;

 private:
  RealClock real_;
};

TEST(ProcessWatched, QuickChildAnsweredFastWithAllOutput) {
  RecordingClock clock;
  WatchSettings s;
  s.clock = &clock;
  auto r = output_watched_inner(sh("printf out; printf err >&2"), kNoLimit, never(), {}, s);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(exit_code(r->status), 0);
  EXPECT_EQ(r->stdout_bytes, "out");
  EXPECT_EQ(r->stderr_tail, "err");
  // A child this quick may be gone before the first poll; when the watch did
  // wait, it began with the short eager poll, not the full one.
  if (!clock.slept.empty()) {
    EXPECT_EQ(clock.slept.front(), Duration(2ms));
  }
}

TEST(ProcessWatched, NonZeroExitIsAnOutputNotAnError) {
  auto r = output_watched(sh("exit 3"), kNoLimit, never());
  ASSERT_TRUE(r);
  EXPECT_EQ(exit_code(r->status), 3);
}

TEST(ProcessWatched, CancelBeforeStartStartsNothing) {
  test::TempDir dir;
  auto marker = dir.path() / "ran";
  auto r = output_watched(sh("touch '" + marker.string() + "'"), kNoLimit, [] { return true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid: CANCELED");
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessWatched, MissingProgramIsAnIoError) {
  auto r = output_watched(Command("/nonexistent/tool", {}), kNoLimit, never());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(r.error().io_code(), std::errc::no_such_file_or_directory);
  auto bare = output_watched(Command("no-such-tool-anywhere", {}), kNoLimit, never());
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind(), AppError::Kind::Io);
}

TEST(ProcessWatched, TimeLimitTextNamesProgramAndWholeSeconds) {
  auto r = output_watched(Command("sleep", {"5"}), Duration::zero(), never());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid: sleep: over the time limit of 0 seconds");
  auto r2 = output_watched(Command("/bin/sleep", {"5"}), 1s, never());
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().text(), "sleep: over the time limit of 1 seconds");
}

TEST(ProcessWatched, StallingProgramStoppedWithExactStallTexts) {
  WatchSettings idle;
  idle.limits = Limits{100ms, 1s, 50ms, 10s};
  auto r = output_watched_inner(Command("sleep", {"30"}), kNoLimit, never(), {}, idle);
  ASSERT_FALSE(r);
  // A sleeping child uses next to no CPU, but a loaded machine can still charge it a tick.
  EXPECT_EQ(std::regex_replace(r.error().display(), std::regex("only 0\\.0[0-9]{2} CPU"), "only 0.0xx CPU"),
            "invalid: LIVENESS_STALLED · sleep: no output for 1 seconds and only 0.0xx CPU-seconds in the idle window");

  test::StepClock clock;
  WatchSettings silent;
  silent.limits = Limits{50ms, 300ms, 50ms, 1s};
  silent.cpu_probe = [](int) { return std::optional<Duration>(); };  // no CPU figure: silence limit only
  silent.clock = &clock;
  auto r2 = output_watched_inner(Command("sleep", {"30"}), kNoLimit, never(), {}, silent);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().text(), "LIVENESS_STALLED · sleep: no output for 1 seconds");
  // Stopped at the silence limit by the watch's own clock, not after the child's 30 s.
  EXPECT_GE(clock.now(), Duration(1s));
  EXPECT_LT(clock.now(), Duration(1s) + silent.poll + silent.reader_grace);
}

TEST(ProcessWatched, OutputOnStandardErrorAloneKeepsChildAlive) {
  WatchSettings s;
  s.limits = Limits{10s, 10s, 1s, 1s};
  s.cpu_probe = [](int) { return std::optional<Duration>(); };
  auto r = output_watched_inner(sh("for i in 1 2 3 4 5 6 7 8; do echo tick >&2; sleep 0.15; done"), kNoLimit,
                                never(), {}, s);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->stderr_total, 40u);
}

TEST(ProcessWatched, CancelKillsWholeProcessGroupIncludingGrandchildren) {
  std::mutex mu;
  std::string seen;
  auto on_output = [&](std::string_view chunk) {
    std::lock_guard lock(mu);
    seen.append(chunk);
  };
  auto cancel = [&] {
    std::lock_guard lock(mu);
    return std::count(seen.begin(), seen.end(), '\n') >= 2;
  };
  auto r = output_watched(sh("sleep 100 & echo $!; echo $$; sleep 100"), kNoLimit, cancel, on_output);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid: CANCELED");
  std::istringstream lines(seen);
  pid_t grandchild = 0, shell = 0;
  lines >> grandchild >> shell;
  ASSERT_GT(grandchild, 0);
  ASSERT_GT(shell, 0);
  EXPECT_TRUE(eventually_gone(grandchild));
  EXPECT_TRUE(eventually_gone(shell));
}

TEST(ProcessWatched, OnOutputGetsEveryByteInOrder) {
  std::string got;
  auto r = output_watched(sh("i=0; while [ $i -lt 2000 ]; do echo line$i; i=$((i+1)); done"), kNoLimit, never(),
                          [&](std::string_view c) { got.append(c); });
  ASSERT_TRUE(r);
  EXPECT_EQ(got, r->stdout_bytes);
  EXPECT_NE(got.find("line1999\n"), std::string::npos);
  EXPECT_EQ(got.rfind("line0\n", 0), 0u);
}

TEST(ProcessWatched, OnlyTheTailOfStandardErrorIsKept) {
  // 200,000 bytes on standard error: every byte counted, only the tail kept.
  auto r = output_watched(sh("head -c 200000 /dev/zero | tr '\\0' x >&2; printf END >&2"), kNoLimit, never());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stderr_total, 200003u);
  EXPECT_EQ(r->stderr_tail.size(), kStderrTailBytes);
  EXPECT_EQ(r->stderr_tail.substr(r->stderr_tail.size() - 3), "END");
}

TEST(ProcessWatched, DescendantHoldingStreamsDelaysAnswerOnlyByGrace) {
  WatchSettings s;
  s.reader_grace = 300ms;
  // The descendant would hold both streams for ten minutes: the answer can
  // only come through the readers' grace, and it comes while it still lives.
  auto r = output_watched_inner(sh("sleep 600 & echo $!"), kNoLimit, never(), {}, s);
  ASSERT_TRUE(r);
  const pid_t descendant = std::stoi(r->stdout_bytes);
  ASSERT_GT(descendant, 0);
  EXPECT_TRUE(alive(descendant));
  ::kill(descendant, SIGKILL);
}

TEST(ProcessWatched, ReaderThatCannotStartLeavesNoChildBehind) {
  test::TempDir dir;
  auto pid_file = dir.path() / "pid";
  int calls = 0;
  WatchSettings s;
  s.start_thread = [&](std::function<void()> body) -> std::thread {
    if (++calls == 2) {
      // Wait until the child has told its pid, then refuse the second reader.
      for (int i = 0; i < 200 && file_size_or_zero(pid_file) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
      }
      throw std::system_error(EAGAIN, std::generic_category());
    }
    return std::thread(std::move(body));
  };
  auto r = output_watched_inner(sh("echo $$ > '" + pid_file.string() + "'; exec sleep 100"), kNoLimit, never(), {},
                                s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(r.error().io_code(), std::errc::resource_unavailable_try_again);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(alive(pid));
}

TEST(ProcessChild, ChildDiesWithTheThreadThatStartedIt) {
  std::optional<process::Child> held;
  std::thread([&] {
    auto c = process::Child::spawn(Command("sleep", {"100"}), process::Stream::Null, process::Stream::Null);
    ASSERT_TRUE(c);
    held.emplace(std::move(*c));
  }).join();
  ASSERT_TRUE(held);
  auto status = held->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

TEST(ProcessChild, EnvironmentAndWorkingFolderAreApplied) {
  test::TempDir dir;
  Command c = sh("printf '%s|%s|%s' \"$TOVRA_X\" \"${HOME-unset}\" \"$(pwd)\"");
  c.set_env("TOVRA_X", "a b").remove_env("HOME");
  c.cwd = dir.path();
  auto r = output_watched(c, kNoLimit, never());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_bytes, "a b|unset|" + std::filesystem::canonical(dir.path()).string());
}

TEST(ProcessChild, StandardInputIsEmpty) {
  auto r = output_watched(Command("cat", {}), 5s, never());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_bytes, "");
}

TEST(ProcessWatched, ErrorLinesFedOnceAndAnEndlessLineKeepsItsEnd) {
  WatchSettings s;
  std::vector<std::string> lines;
  s.on_stderr_line = [&](std::string_view l) { lines.emplace_back(l); };
  // 5 MiB without a line feed, then two short lines and an unfinished one.
  auto r = output_watched_inner(sh("head -c 5242880 /dev/zero | tr '\\0' x >&2; printf 'y\\nend\\nrest' >&2"),
                                kNoLimit, never(), {}, s);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 4u << 20);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "xy");
  EXPECT_EQ(lines[1], "end");
}

}  // namespace
}  // namespace tovra::liveness
