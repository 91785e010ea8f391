#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "json/source.hpp"
#include "stt/cache.hpp"
#include "stt/driver.hpp"
#include "support/build_paths.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::stt {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeService;
using test::IsErr;
using test::ok;

constexpr const char* kPath = "/api/v1/audio/transcriptions";

struct Sleeps {
  std::mutex mu;
  std::vector<std::chrono::nanoseconds> asked;
  Sleeper sleeper() {
    return [this](std::chrono::nanoseconds d) {
      std::lock_guard lock(mu);
      asked.push_back(d);
    };
  }
};

// A WAV of three tones with silence between, made by the system's ffmpeg, and
// its speech windows from the stand-in voice-activity program.
struct Source {
  test::TempDir dir;
  std::filesystem::path wav = dir.path() / "speech.wav";
  std::filesystem::path work = dir.path() / "work";
  std::filesystem::path cache = dir.path() / "analysis";
  std::vector<SpeechWindow> windows;

  Source() {
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(cache);
    const int made = test::run_program(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=if(lt(mod(t\\,2)\\,1)\\,0.5*sin(2*PI*(300+150*floor(t/2))*t)\\,0):s=16000:d=6", "-ar", "16000", "-ac", "1",
         "-c:a", "pcm_s16le", wav.string()});
    EXPECT_EQ(made, 0);
    std::ofstream(dir.path() / "silero.bin") << "model";
    analysis::SidecarSetup setup;
    setup.dir = test::binary_dir();
    windows = ok(speech_windows_with(dir.path() / "silero.bin", wav, work, 6000, [] { return false; }, setup));
  }
};

SttConfig config_for(const FakeService& s) {
  SttConfig c;
  c.endpoint = s.url("/api/v1");
  c.text_model.reset();
  return c;
}

EachBy call_for(const Source& src, const FakeService& s) {
  EachBy call;
  call.route = ai_provider::Endpoint::OwnKey{"sk-or-v1-driver"};
  call.config = config_for(s);
  call.audio = src.wav;
  call.work_dir = src.work;
  call.cache_dir = src.cache;
  call.windows = src.windows;
  call.stop = [] { return false; };
  return call;
}

DriverSetup setup_with(Sleeps& sleeps) {
  DriverSetup setup;
  setup.sleeper = sleeps.sleeper();
  setup.permit = [](const ai_provider::Endpoint&) { return true; };
  return setup;
}

TEST(Driver, ThreeWindowsAreProbesAndARerunSendsNothing) {
  Source src;
  ASSERT_EQ(src.windows.size(), 3u);
  FakeService s;
  s.reply(kPath, FakeReply::json(R"({"text":"สวัสดี","language":"th","words":[{"word":"สวัสดี","start":0.25,"end":0.9}]})"));
  Sleeps sleeps;
  std::mutex mu;
  std::vector<std::pair<size_t, size_t>> progress;
  auto call = call_for(src, s);
  call.progress = [&](size_t d, size_t n) {
    std::lock_guard lock(mu);
    progress.emplace_back(d, n);
  };
  const auto texts = ok(transcribe_each_by(call, setup_with(sleeps)));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "สวัสดี");
  EXPECT_EQ(texts[1].clip_start_ms, src.windows[1].first - 250);
  ASSERT_TRUE(texts[0].phrases);
  const auto reqs = s.requests_to(kPath);
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) EXPECT_EQ(r.body.find("\"language\""), std::string::npos) << "probes go without a language";
  EXPECT_EQ(progress.back(), (std::pair<size_t, size_t>{3, 3}));

  s.clear_requests();
  progress.clear();
  EXPECT_EQ(ok(transcribe_each_by(call, setup_with(sleeps))).size(), 3u);
  EXPECT_TRUE(s.requests().empty());
  std::sort(progress.begin(), progress.end());
  EXPECT_EQ(progress, (std::vector<std::pair<size_t, size_t>>{{1, 3}, {2, 3}, {3, 3}}));

  // Saved results only, without a route, answer from the cache too.
  call.route.reset();
  call.saved_only = true;
  EXPECT_EQ(ok(transcribe_each_by(call, setup_with(sleeps))).size(), 3u);
}

TEST(Driver, SavedOnlyMissAndNoRoute) {
  Source src;
  FakeService s;
  Sleeps sleeps;
  auto call = call_for(src, s);
  call.route.reset();
  call.saved_only = true;
  EXPECT_THAT(transcribe_each_by(call, setup_with(sleeps)), IsErr("INVALID", "STT_CACHE_MISS"));
  EXPECT_TRUE(s.requests().empty());

  std::vector<SttFail::Kind> fails;
  call.saved_only = false;
  call.windows.clear();
  call.on_fail = [&](const SttFail& f) { fails.push_back(f.kind); };
  EXPECT_FALSE(transcribe_each_by(call, setup_with(sleeps)));
  EXPECT_EQ(fails, std::vector<SttFail::Kind>{SttFail::Kind::NoKey});
}

TEST(Driver, OwnKeyRateRefusalsGoOneAtATimeToTheStopReason) {
  Source src;
  ASSERT_EQ(src.windows.size(), 3u);
  // Two windows sent together: the first clip to arrive is refused at once,
  // the other a little later, so the first refusal comes from a request that
  // was not yet one at a time, as it does when several go at once.
  FakeService s;
  std::mutex first_mu;
  std::optional<std::string> first_body;
  s.route(kPath, [&](const test::FakeRequest& r) {
    bool first;
    {
      std::lock_guard lock(first_mu);
      if (!first_body) first_body = r.body;
      first = *first_body == r.body;
    }
    auto reply = FakeReply::json(R"({"error":{"message":"slow down"}})", 429);
    if (!first) reply.delay = std::chrono::milliseconds(200);
    return reply;
  });
  Sleeps sleeps;
  std::mutex mu;
  std::vector<SttFail> fails;
  auto call = call_for(src, s);
  call.windows.resize(2);
  call.config.language = "th";  // no language probes
  call.stop = nullptr;          // waits are then asked of the sleeper whole
  call.on_fail = [&](const SttFail& f) {
    std::lock_guard lock(mu);
    fails.push_back(f);
  };
  auto r = transcribe_each_by(call, setup_with(sleeps));
  EXPECT_THAT(r, IsErr("INVALID", "(HTTP 429: slow down) · ช่วงที่ "));
  ASSERT_FALSE(fails.empty());
  EXPECT_EQ(fails.front().kind, SttFail::Kind::Unreachable);
  std::vector<std::chrono::nanoseconds> pauses;
  for (auto d : sleeps.asked)
    if (d == 2s || d == 5s || d == 10s) pauses.push_back(d);
  ASSERT_GE(pauses.size(), 3u);
  EXPECT_EQ(std::vector(pauses.begin(), pauses.begin() + 3), (std::vector<std::chrono::nanoseconds>{2s, 5s, 10s}));
  // The third refusal in a row gives its window up; the stop reason names it
  // with its seconds.
  const std::string first_window = r ? "" : r.error().display();
  EXPECT_TRUE(first_window.ends_with("/2 (0.0-1.0 วินาที)") || first_window.ends_with("/2 (2.0-3.0 วินาที)"))
      << first_window;
  for (const auto& req : s.requests()) EXPECT_NE(req.body.find(R"("language":"th")"), std::string::npos);
}

}  // namespace
}  // namespace tovra::stt

namespace tovra::stt {
namespace {

// One window heard by both engines: what the driver makes of the two texts.
WindowText heard_by_both(const Source& src, const std::string& first, const std::string& second) {
  FakeService s;
  s.reply(kPath, FakeReply::json(R"({"text":")" + first + R"(","language":"th"})"));
  s.reply("/api/v1/chat/completions", FakeReply::json(R"({"choices":[{"message":{"content":")" + second + R"("}}]})"));
  test::TempDir cache;
  Sleeps sleeps;
  auto call = call_for(src, s);
  call.cache_dir = cache.path();
  call.config.text_model = "google/gemini-3.1-flash-lite";
  call.windows.resize(1);
  auto texts = transcribe_each_by(call, setup_with(sleeps));
  EXPECT_TRUE(texts);
  EXPECT_EQ(s.requests_to("/api/v1/chat/completions").size(), 1u);
  return texts && !texts->empty() ? texts->front() : WindowText{};
}

TEST(Driver, SecondOpinionIsTakenWithinItsLengthBounds) {
  Source src;
  const std::string ten = "abcdefghij";
  EXPECT_EQ(heard_by_both(src, ten, "klmn").text, "klmn");  // 4 of 10: taken
  EXPECT_EQ(heard_by_both(src, ten, "klm").text, ten);      // 3: too short
  EXPECT_EQ(heard_by_both(src, ten, "qrstuvwxyzqrstuvwxyzqrstuvwxyzqrstu").text.size(), 35u);  // 2.5 × 10 + 10
  EXPECT_EQ(heard_by_both(src, ten, "qrstuvwxyzqrstuvwxyzqrstuvwxyzqrstu" "v").text, ten);  // 36: too long
  EXPECT_EQ(heard_by_both(src, ten, "(music)").text, ten);
  const auto differs = heard_by_both(src, "hello there", "hello world");
  EXPECT_EQ(differs.text, "hello world");
  ASSERT_TRUE(differs.heard_also);
  EXPECT_EQ(differs.heard_also->text, "hello there");
  EXPECT_EQ(differs.heard_also->by, "grok");
  EXPECT_FALSE(heard_by_both(src, "สามสิบห้า", "35").heard_also);  // the same speech
}

TEST(Driver, StopDuringTheRetryWaitIsCanceled) {
  Source src;
  FakeService s;
  s.reply(kPath, FakeReply::json(R"({"error":{"message":"down"}})", 503));
  std::atomic<int> slices{0};
  DriverSetup setup;
  setup.permit = [](const ai_provider::Endpoint&) { return true; };
  std::atomic<bool> stop{false};
  setup.sleeper = [&](std::chrono::nanoseconds d) {
    if (d == 200ms && ++slices == 3) stop = true;  // inside the first retry wait
  };
  std::vector<SttFail> fails;
  std::mutex mu;
  auto call = call_for(src, s);
  call.config.language = "th";
  call.stop = [&] { return stop.load(); };
  call.on_fail = [&](const SttFail& f) {
    std::lock_guard lock(mu);
    fails.push_back(f);
  };
  EXPECT_THAT(transcribe_each_by(call, setup), IsErr("INVALID", "CANCELED"));
  EXPECT_EQ(slices.load(), 3);
  EXPECT_FALSE(fails.empty());  // each window's give-up was reported
  for (const auto& f : fails) EXPECT_EQ(f.detail, std::optional<std::string>("HTTP 503: down"));
}

}  // namespace
}  // namespace tovra::stt
