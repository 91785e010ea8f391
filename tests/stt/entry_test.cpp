#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stt/cache.hpp"
#include "stt/entry.hpp"
#include "support/build_paths.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::stt {
namespace {

using test::FakeReply;
using test::FakeService;
using test::IsErr;
using test::ok;

struct Folder {
  test::TempDir dir;
  std::filesystem::path wav = dir.path() / "speech.wav";
  std::filesystem::path model = dir.path() / "silero.bin";
  Entry entry;

  explicit Folder(const std::string& source) {
    const int made = test::run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        source, "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", wav.string()});
    EXPECT_EQ(made, 0);
    std::ofstream(model) << "model";
    entry.windowing.vad_model = [m = model]() -> Result<std::filesystem::path> { return m; };
    entry.windowing.sidecar.dir = test::binary_dir();
    entry.driver.permit = [](const ai_provider::Endpoint&) { return true; };
    entry.driver.sleeper = [](std::chrono::nanoseconds) {};
  }
};

const std::string kTones = "aevalsrc=if(lt(mod(t\\,2)\\,1)\\,0.5*sin(2*PI*(300+150*floor(t/2))*t)\\,0):s=16000:d=6";

TEST(SttEntry, SilentAudioIsNoSpeechAndNeverAsksAPayer) {
  Folder f("anullsrc=r=16000:cl=mono:d=3");
  int fails = 0, progress = 0;
  const auto segs = ok(transcribe_segments_reporting(
      f.wav, f.dir.path(), 3000, [] { return false; }, [&](const SttFail&) { ++fails; },
      [&](size_t, size_t) { ++progress; }, f.entry));
  EXPECT_TRUE(segs.empty());
  EXPECT_EQ(fails, 0);
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(ok(transcribe_each(f.wav, f.dir.path(), {}, [] { return false; }, f.entry)).empty());
  EXPECT_TRUE(ok(rederive_segments(f.wav, f.dir.path(), 3000, [] { return false; }, f.entry)).empty());
}

TEST(SttEntry, NoPayerIsReportedOnceAndNothingIsCut) {
  Folder f(kTones);
  std::vector<SttFail> fails;
  auto r = transcribe_segments_reporting(
      f.wav, f.dir.path(), 6000, [] { return false; }, [&](const SttFail& e) { fails.push_back(e); }, {}, f.entry);
  EXPECT_THAT(r, IsErr("INVALID", "ยังไม่ได้ใส่คีย์ OpenRouter"));
  ASSERT_EQ(fails.size(), 1u);
  EXPECT_EQ(fails[0].kind, SttFail::Kind::NoKey);
  for (const auto& e : std::filesystem::directory_iterator(f.dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("stt-window-"));
}

TEST(SttEntry, RederiveUsesSavedResultsOnly) {
  Folder f(kTones);
  // Nothing saved yet: the first window misses.
  EXPECT_THAT(rederive_segments(f.wav, f.dir.path(), 6000, [] { return false; }, f.entry),
              IsErr("INVALID", "STT_CACHE_MISS"));
  // Fill the folder's cache through the driver with a paying route.
  FakeService s;
  s.reply("/api/v1/audio/transcriptions",
          FakeReply::json(R"({"text":"ครับ ต่อไป","language":"th","words":[{"word":"ครับ","start":0.25,"end":0.6},{"word":"ต่อไป","start":0.6,"end":1.1}]})"));
  const auto windows = ok(request_windows(f.wav, f.dir.path(), 6000, [] { return false; }, f.entry));
  ASSERT_EQ(windows.size(), 3u);
  EachBy call;
  call.route = ai_provider::Endpoint::OwnKey{"sk-or-v1-entry"};
  call.config = config();
  call.config.endpoint = s.url("/api/v1");
  call.audio = f.wav;
  call.work_dir = f.dir.path();
  call.cache_dir = f.dir.path();
  call.windows = windows;
  call.stop = [] { return false; };
  call.config.text_model.reset();
  ASSERT_EQ(ok(transcribe_each_by(call, f.entry.driver)).size(), 3u);
  const auto sent = s.requests().size();

  const auto segs = ok(rederive_segments(f.wav, f.dir.path(), 6000, [] { return false; }, f.entry));
  EXPECT_EQ(s.requests().size(), sent);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].id, "s1");
  EXPECT_EQ(segs[2].id, "s3");
  EXPECT_EQ(segs[1].text, "ครับ ต่อไป");
  ASSERT_TRUE(segs[1].phrases);
  EXPECT_EQ(segs[1].phrases->size(), 2u);
}

}  // namespace
}  // namespace tovra::stt

namespace tovra::stt {
namespace {

TEST(SttShortClip, RepeatedCheckSendsNothingAndNoPayerFails) {
  Folder f(kTones);
  FakeService s;
  s.reply("/api/v1/audio/transcriptions", FakeReply::json(R"({"text":" (เสียงดนตรี) ","language":"th"})"));
  const auto cache_dir = f.dir.path() / "takes" / "cache";
  f.entry.route_for = [](const std::filesystem::path&) {
    return std::optional<ai_provider::Endpoint>(ai_provider::Endpoint::OwnKey{"sk-or-v1-short"});
  };
  f.entry.config = [&] {
    SttConfig c;
    c.endpoint = s.url("/api/v1");
    c.text_model.reset();
    return c;
  };
  const auto stop = [] { return false; };
  EXPECT_EQ(ok(transcribe_short_cached(f.wav, f.dir.path(), cache_dir, 1000, std::string("th"), stop, {}, f.entry)),
            "(เสียงดนตรี)");
  EXPECT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(ok(transcribe_short_cached(f.wav, f.dir.path(), cache_dir, 1000, std::string("th"), stop, {}, f.entry)),
            "(เสียงดนตรี)");
  EXPECT_EQ(s.requests().size(), 1u);
  // A sound description gives no segment; the next window keeps its position.
  const auto segs = ok(transcribe_windows_cached(f.wav, f.dir.path(), cache_dir, {{0, 1000}, {2000, 3000}},
                                                 std::string("th"), stop, {}, f.entry));
  EXPECT_TRUE(segs.empty());
  // A length of 0 is one millisecond.
  EXPECT_TRUE(ok(transcribe_short_heard(f.wav, f.dir.path(), cache_dir, 0, std::string("th"), stop, {}, f.entry))
                  .clip_start_ms == 0);

  // Without a payer even a cached clip fails: these never run on saved results only.
  f.entry.route_for = [](const std::filesystem::path&) { return std::optional<ai_provider::Endpoint>(); };
  EXPECT_THAT(transcribe_short_cached(f.wav, f.dir.path(), cache_dir, 1000, std::string("th"), stop, {}, f.entry),
              IsErr("INVALID", "ยังไม่ได้ใส่คีย์ OpenRouter"));
  EXPECT_TRUE(ok(transcribe_windows_cached(f.wav, f.dir.path(), cache_dir, {}, std::nullopt, stop, {}, f.entry)).empty());
}

}  // namespace
}  // namespace tovra::stt

namespace tovra::stt {
namespace {

TEST(SttScriptLetters, LettersTimedFromTheHeardWords) {
  Folder f("sine=f=440:d=1");
  FakeService s;
  s.reply("/api/v1/audio/transcriptions",
          FakeReply::json(R"({"text":"ครับ","words":[{"word":"ค","start":0.1,"end":0.2},{"word":"ร","start":0.2,"end":0.3},)"
                          R"({"word":"ั","start":0.3,"end":0.35},{"word":"บ","start":0.35,"end":0.5}]})"));
  f.entry.route_for = [](const std::filesystem::path&) {
    return std::optional<ai_provider::Endpoint>(ai_provider::Endpoint::OwnKey{"sk-or-v1-letters"});
  };
  f.entry.config = [&] {
    SttConfig c;
    c.endpoint = s.url("/api/v1");
    return c;  // a second-opinion model is configured, yet none is asked
  };
  const auto letters = script_letter_ms(f.wav, "ครับ x", std::string("th"), f.entry);
  ASSERT_TRUE(letters);
  EXPECT_EQ(*letters, (std::vector<std::optional<std::int64_t>>{100, 200, 300, 350, std::nullopt, std::nullopt}));
  EXPECT_EQ(s.requests().size(), 1u);
  EXPECT_FALSE(no_second_opinion());

  std::ofstream(f.dir.path() / "empty.wav") << "";
  EXPECT_FALSE(script_letter_ms(f.dir.path() / "empty.wav", "ครับ", std::nullopt, f.entry));
}

}  // namespace
}  // namespace tovra::stt
