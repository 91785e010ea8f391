// Helper-program variants and whisper runs on the stand-in speech programs
// built beside the tests: the baseline fallback after an illegal
// instruction, the safe retry, the failure messages and the short run.
#include "analysis/whisper_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/lavfi.hpp"
#include "support/build_paths.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::analysis {
namespace {

using namespace std::chrono_literals;
using test::IsErr;
using test::ok;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr uint64_t kGiB = 1'073'741'824;

std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A folder holding copies of some of the stand-in programs, a gate of one
// slot, and short stall limits.
struct Fixture {
  test::TempDir dir;
  whisper_gate::Gate gate{[] { return 8 * kGiB; }};
  SidecarSetup setup;
  std::filesystem::path log = dir.path() / "runs.log";

  explicit Fixture(std::initializer_list<const char*> programs, SidecarVariant variant = SidecarVariant::Main) {
    std::filesystem::create_directories(dir.path() / "bin");
    for (const char* name : programs)
      std::filesystem::copy_file(std::filesystem::path(test::binary_dir()) / name, dir.path() / "bin" / name);
    setup.dir = dir.path() / "bin";
    setup.variant = variant;
    setup.gate = &gate;
    ProcessWatch watch = ProcessWatch::production();
    watch.silent_limit = 400ms;
    setup.watch = watch;
  }

  // The caller's arguments and the scripted behaviour of the stand-in.
  Configure whisper(std::vector<std::pair<std::string, std::string>> env = {}) const {
    return [this, env](process::Command& c) {
      c.args = {"-m", (dir.path() / "model.bin").string(), "-f", "a.wav", "-oj", "-of",
                (dir.path() / "transcript").string()};
      c.set_env("TOVRA_FAKE_WHISPER_LOG", log.string());
      for (const auto& [k, v] : env) c.set_env(k, v);
    };
  }
  std::vector<std::string> runs() const { return read_lines(log); }
};

CancelHook never() { return [] { return false; }; }

TEST(WhisperRun, ProgressLines) {
  EXPECT_EQ(whisper_progress("whisper_print_progress_callback: progress =  45%"), 45u);
  EXPECT_EQ(whisper_progress("  whisper_print_progress_callback:progress =+7%  "), 7u);
  EXPECT_EQ(whisper_progress("whisper_print_progress_callback: progress = 100%"), 100u);
  EXPECT_EQ(whisper_progress("whisper_print_progress_callback: progress = 101%"), std::nullopt);
  EXPECT_EQ(whisper_progress("whisper_print_progress_callback: progress = abc%"), std::nullopt);
  EXPECT_EQ(whisper_progress("whisper_print_progress_callback: progress = 1000%"), std::nullopt);
  EXPECT_EQ(whisper_progress("progress = 45%"), std::nullopt);
}

TEST(WhisperRun, RunsTheMainBuildWithBaseArgumentsAndReportsProgress) {
  Fixture f({"tovra-whisper", "tovra-whisper-baseline"});
  std::vector<uint32_t> progress;
  auto out = run_whisper(f.whisper(), f.dir.path(), never(), "clip.mp4", [&](uint32_t p) { progress.push_back(p); },
                         {}, f.setup);
  EXPECT_THAT(ok(out), HasSubstr("สวัสดีครับ"));
  EXPECT_THAT(progress, ElementsAre(0u, 45u, 100u));
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "transcript.json"));
  ASSERT_EQ(f.runs().size(), 1u);
  EXPECT_THAT(f.runs()[0], StartsWith("tovra-whisper -m "));
  EXPECT_THAT(f.runs()[0], EndsWith(" -pp -ng -nfa"));
  EXPECT_EQ(f.gate.running(), 0u);
}

TEST(WhisperRun, IllegalInstructionFallsBackToTheBaselineOnce) {
  Fixture f({"tovra-whisper", "tovra-whisper-baseline"});
  auto out = run_whisper(f.whisper({{"TOVRA_FAKE_WHISPER_SIGILL", "main"}}), f.dir.path(), never(), "clip.mp4", {}, {},
                         f.setup);
  ok(out);
  auto runs = f.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_THAT(runs[0], StartsWith("tovra-whisper "));
  EXPECT_THAT(runs[1], StartsWith("tovra-whisper-baseline "));

  // The baseline dying the same way is the answer: no safe retry, no third run.
  Fixture g({"tovra-whisper", "tovra-whisper-baseline"});
  auto both = run_whisper(g.whisper({{"TOVRA_FAKE_WHISPER_SIGILL", "all"}}), g.dir.path(), never(), "clip.mp4", {}, {},
                          g.setup);
  EXPECT_THAT(both, IsErr("INVALID", "ตัวถอดเสียงไม่รองรับ CPU เครื่องนี้ [SIGILL] · "));
  EXPECT_EQ(g.runs().size(), 2u);

  // Without a baseline build the processor's refusal reaches the caller.
  Fixture h({"tovra-whisper"});
  auto alone = run_whisper(h.whisper({{"TOVRA_FAKE_WHISPER_SIGILL", "main"}}), h.dir.path(), never(), "clip.mp4", {}, {},
                           h.setup);
  EXPECT_THAT(alone, IsErr("INVALID", "[SIGILL]"));
  EXPECT_EQ(h.runs().size(), 1u);
}

TEST(WhisperRun, VariantChoosesTheProgram) {
  EXPECT_EQ(variant_for({true, true, true, true, true}), SidecarVariant::Main);
  EXPECT_EQ(variant_for({true, true, false, true, true}), SidecarVariant::Baseline);

  Fixture base({"tovra-whisper", "tovra-whisper-baseline"}, SidecarVariant::Baseline);
  auto paths = ok(cpu_sidecar_paths("tovra-whisper", base.setup));
  EXPECT_EQ(paths.first.filename(), "tovra-whisper-baseline");
  EXPECT_EQ(paths.second, std::nullopt);

  // A baseline machine without the baseline build: the lookup fails, the main
  // build is not tried, and the gate slot is given back.
  Fixture missing({"tovra-whisper"}, SidecarVariant::Baseline);
  auto r = run_whisper(missing.whisper(), missing.dir.path(), never(), "clip.mp4", {}, {}, missing.setup);
  EXPECT_THAT(r, IsErr("INVALID", "ไม่พบตัวถอดเสียงที่มากับแอป กรุณาติดตั้ง Tovra ใหม่ (tovra-whisper-baseline)"));
  EXPECT_TRUE(missing.runs().empty());
  EXPECT_EQ(missing.gate.running(), 0u);

  Fixture main({"tovra-whisper", "tovra-whisper-baseline"});
  auto main_paths = ok(cpu_sidecar_paths("tovra-whisper", main.setup));
  EXPECT_EQ(main_paths.first.filename(), "tovra-whisper");
  ASSERT_TRUE(main_paths.second.has_value());
  EXPECT_EQ(main_paths.second->filename(), "tovra-whisper-baseline");
}

TEST(WhisperRun, StallIsRetriedWithoutCarriedContext) {
  Fixture f({"tovra-whisper"});
  auto out = run_whisper(f.whisper({{"TOVRA_FAKE_WHISPER_STALL", "first"}}), f.dir.path(), never(), "clip.mp4", {}, {},
                         f.setup);
  ok(out);
  auto runs = f.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_THAT(runs[0], EndsWith(" -pp -ng -nfa"));
  EXPECT_THAT(runs[1], EndsWith(" -pp -ng -nfa -ng -nfa -mc 0"));
}

TEST(WhisperRun, StallTwiceIsWhisperStalled) {
  Fixture f({"tovra-whisper"});
  auto r = run_whisper(f.whisper({{"TOVRA_FAKE_WHISPER_STALL", "always"}}), f.dir.path(), never(), "trip/day1.mp4", {},
                       {}, f.setup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
  EXPECT_THAT(r.error().text(),
              StartsWith("อ่านไฟล์ไม่สำเร็จ: ถอดเสียงในเครื่องค้างที่ไฟล์ trip/day1.mp4 (ไม่มีความคืบหน้าหลายนาที"));
  EXPECT_THAT(r.error().text(), HasSubstr(" · code: WHISPER_STALLED · stderr: "));
  EXPECT_TRUE(is_speech_stall(r.error()));
  EXPECT_EQ(f.runs().size(), 2u);
}

TEST(WhisperRun, TwoFailuresAreWhisperFailedWithTheirCause) {
  Fixture f({"tovra-whisper"});
  auto r = run_whisper(f.whisper({{"TOVRA_FAKE_WHISPER_FAIL", "ggml_assert: ggml.c:123: bad tensor"}}), f.dir.path(),
                       never(), "clip.mp4", {}, {}, f.setup);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("อ่านไฟล์ไม่สำเร็จ: การ์ดจอของเครื่องนี้ถอดเสียงไม่ได้"));
  EXPECT_THAT(r.error().text(), HasSubstr(" · code: WHISPER_FAILED · cause: ggml_assert: ggml.c:123: bad tensor · "));
  EXPECT_FALSE(is_speech_stall(r.error()));
  EXPECT_EQ(f.runs().size(), 2u);
}

TEST(WhisperRun, CancelAndTimeLimitAreNotRetried) {
  Fixture f({"tovra-whisper"});
  auto r = run_whisper(f.whisper(), f.dir.path(), [] { return true; }, "clip.mp4", {}, {}, f.setup);
  EXPECT_THAT(r, IsErr("INVALID", "CANCELED"));
  EXPECT_TRUE(f.runs().empty());

  Fixture g({"tovra-whisper"});
  ProcessWatch w = *g.setup.watch;
  w.silent_limit = 600s;
  w.time_limit = 300ms;
  g.setup.watch = w;
  auto timed = run_whisper(g.whisper({{"TOVRA_FAKE_WHISPER_STALL", "always"}}), g.dir.path(), never(), "clip.mp4", {},
                           {}, g.setup);
  EXPECT_THAT(timed, IsErr("INVALID", "อ่านไฟล์นานเกินไป ลองใหม่อีกครั้ง"));
  EXPECT_EQ(g.runs().size(), 1u);
}

TEST(WhisperRun, ShortRunOutcomes) {
  Fixture f({"tovra-whisper"});
  f.setup.short_of_memory = [] { return whisper_gate::short_of_memory(std::optional<uint64_t>(1'000'000'000)); };
  auto not_started = ok(run_whisper_short(f.whisper(), f.dir.path(), never(), "w1", f.setup));
  EXPECT_EQ(not_started.kind, ShortRun::Kind::NotStarted);
  EXPECT_THAT(not_started.text, StartsWith("not measured: memory · this computer has 1.0 GB free"));
  EXPECT_TRUE(f.runs().empty());
  EXPECT_EQ(f.gate.running(), 0u);

  f.setup.short_of_memory = [] { return std::optional<std::string>(); };
  EXPECT_EQ(ok(run_whisper_short(f.whisper(), f.dir.path(), never(), "w1", f.setup)).kind, ShortRun::Kind::Ran);
  auto failed = ok(run_whisper_short(f.whisper({{"TOVRA_FAKE_WHISPER_FAIL", "error: failed to load model"}}),
                                     f.dir.path(), never(), "w1", f.setup));
  EXPECT_EQ(failed.kind, ShortRun::Kind::Failed);
  EXPECT_THAT(failed.text, StartsWith("not measured: the local speech model failed on this computer · "));
  EXPECT_THAT(failed.text, HasSubstr("error: failed to load model"));
}

TEST(WhisperRun, FailureTextHelpers) {
  EXPECT_EQ(whisper_stderr_body("a\nrsets->data count 3\nnoise\nmore\nggml_init ok\nb\r\n"), "a\nggml_init ok\nb");
  EXPECT_THAT(whisper_error_lines(" Error: one \nfine\nx failed to process audio\ny; skipping failed\nFAILED z"),
              ElementsAre("Error: one", "FAILED z"));
  EXPECT_EQ(whisper_log_excerpt("e1 error\nok\ne2 failed"), "e1 error | e2 failed");
  EXPECT_EQ(whisper_log_excerpt("just text"), "just text");
  EXPECT_THAT(whisper_failure("whisper_full: text context exhausted\n"),
              HasSubstr("cause: whisper_full: text context exhausted"));
  EXPECT_THAT(whisper_failure("plain"), StartsWith("อ่านไฟล์ไม่สำเร็จ: ถอดเสียงในเครื่องไม่สำเร็จ · next: "));
  EXPECT_TRUE(stuck("ffprobe: over the time limit of 600 seconds"));
  EXPECT_FALSE(stuck("ffprobe: over the time limit of 600 seconds\nmore"));
  EXPECT_TRUE(stuck("LIVENESS_STALLED · x"));
  EXPECT_TRUE(stuck("อ่านไฟล์นานเกินไป ลองใหม่อีกครั้ง"));
  EXPECT_FALSE(is_speech_stall(AppError::other("SIDECAR_STALLED")));
}

TEST(VoiceActivity, StandInFindsTheSpeechOfARealWav) {
  Fixture f({"tovra-vad", "tovra-vad-baseline"});
  const auto wav = f.dir.path() / "speech.wav";
  // One second of tone, one of silence, a second tone of 1.5 s.
  auto made = test::run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=f=440:d=1,apad=pad_dur=1[a];sine=f=300:d=1.5[b];[a][b]concat=n=2:v=0:a=1",
                                   "-ar", "16000", "-ac", "1", wav.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  std::ofstream(f.dir.path() / "silero.bin") << "model";
  auto args = [&](std::vector<std::pair<std::string, std::string>> env) {
    return [&, env](process::Command& c) {
      c.args = {"-vm", (f.dir.path() / "silero.bin").string(), "-f", wav.string(), "-np"};
      for (const auto& [k, v] : env) c.set_env(k, v);
    };
  };
  EXPECT_EQ(ok(run_sidecar(args({}), f.dir.path(), never(), f.setup)),
            "Detected 2 speech segments:\nSpeech segment 0: start = 0.00, end = 100.00\n"
            "Speech segment 1: start = 200.00, end = 350.00\n\n");
  EXPECT_THAT(ok(run_sidecar(args({{"TOVRA_FAKE_VAD_WINDOWS", "none"}}), f.dir.path(), never(), f.setup)),
              StartsWith("Detected 0 speech segments:"));
  // The main build refused by the processor: the baseline build answers.
  EXPECT_THAT(ok(run_sidecar(args({{"TOVRA_FAKE_VAD_SIGILL", "main"}}), f.dir.path(), never(), f.setup)),
              StartsWith("Detected 2 speech segments:"));
}

}  // namespace
}  // namespace tovra::analysis
