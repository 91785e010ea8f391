#include "playback_proxy/media_run.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tovra::playback_proxy {
namespace {

using namespace std::chrono_literals;
using process::Command;

TEST(ProxyMediaRun, FailureTextsOfTheWatchedRun) {
  MediaRunSettings s;
  s.tail_chars = 5;
  auto failed = run_media(Command("sh", {"-c", "printf 'long error text' >&2; exit 3"}), {}, s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "invalid: อ่านไฟล์ไม่สำเร็จ: [exit code 3]\n text");

  auto killed = run_media(Command("sh", {"-c", "kill -9 $$"}), {}, s);
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().text(), "อ่านไฟล์ไม่สำเร็จ: [signal 9]\n");

  s.time_limit = 200ms;
  auto slow = run_media(Command("sleep", {"5"}), {}, s);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().display(), "invalid: อ่านไฟล์นานเกินไป ลองใหม่อีกครั้ง");

  s.time_limit = 60s;
  s.limits = liveness::Limits{100ms, 1s, 50ms, 10s};
  auto stalled = run_media(Command("sh", {"-c", "echo starting >&2; exec sleep 30"}), {}, s);
  ASSERT_FALSE(stalled);
  // A sleeping child uses next to no CPU, but a loaded machine can still charge it a tick.
  const std::string stall_text = std::regex_replace(stalled.error().text(), std::regex("only 0\\.0[0-9]{2} CPU"), "only 0.0xx CPU");
  EXPECT_EQ(stall_text,
            "SIDECAR_STALLED · no output for 1 seconds and only 0.0xx CPU-seconds in the idle window · stderr: ting\n");

  auto ok = run_media(Command("sh", {"-c", "printf done"}), {}, s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "done");
}

TEST(ProxyMediaRun, TailKeepsWholeCharacters) {
  EXPECT_EQ(tail_chars("abcไทย", 2), "ทย");
  EXPECT_EQ(tail_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace tovra::playback_proxy
