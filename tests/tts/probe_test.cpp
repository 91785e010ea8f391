#include "tts/probe.hpp"

#include <gtest/gtest.h>

#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::tts {
namespace {

TEST(ProbeDuration, MeasuresARealFileAndRefusesANonAudioOne) {
  if (!test::have_program("ffmpeg") || !test::have_program("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  const auto wav = dir.path() / "tone.wav";
  ASSERT_EQ(test::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.25", "-ar",
                               "16000", wav.string()}),
            0);
  EXPECT_EQ(test::ok(probe_duration_ms(wav)), 1250);
  test::write_file(dir.path() / "text.wav", "not audio");
  EXPECT_FALSE(probe_duration_ms(dir.path() / "text.wav"));
}

}  // namespace
}  // namespace tovra::tts
