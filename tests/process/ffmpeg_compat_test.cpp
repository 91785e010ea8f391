#include "process/ffmpeg_compat.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "lavfi.hpp"

namespace tovra::process::ffmpeg_compat {
namespace {

using Args = std::vector<std::string>;

// The proxy's sound-and-picture chain as its builder writes it for ffmpeg 7.
Args steady_chain_args(const std::string& src, const std::string& out) {
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", src,
          "-map", "0:a:0", "-filter:a:0", "apad=pad_dur=0.001", "-c:a", "pcm_f32le", "-ar", "48000", "-ac", "2",
          "-thread_queue_size", "1", "-f", "null", "-", "-dec", "0:0",
          "-filter_complex", "[dec:0]aresample=async=1:min_hard_comp=0.005:first_pts=0[heard];[0:v:0]scale=160:-2[pic]",
          "-map", "[heard]", "-map", "[pic]", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out};
}

TEST(FfmpegCompat, VersionParsing) {
  EXPECT_EQ(parse_major_version("ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026"), 5);
  EXPECT_EQ(parse_major_version("ffmpeg version n7.1 Copyright"), 7);
  EXPECT_EQ(parse_major_version("ffmpeg version N-112345-gabc Copyright"), std::nullopt);
  EXPECT_EQ(major_version("ffmpeg"), 5);  // Debian 12's build on this machine
}

TEST(FfmpegCompat, CurrentVersionKeepsArgumentsAsWritten) {
  Args a = {"-/filter_complex", "g.txt", "-enc_time_base:v", "demux", "-hwaccel", "videotoolbox"};
  EXPECT_EQ(rewrite(a, 7), a);
}

TEST(FfmpegCompat, LiteralRewritesFor51) {
  struct Case {
    Args in;
    Args out;
  };
  const Case cases[] = {
      {{"-/filter_complex", "/p/graph.txt", "-map", "[v]"}, {"-filter_complex_script", "/p/graph.txt", "-map", "[v]"}},
      {{"-fps_mode", "passthrough", "-enc_time_base", "demux"}, {"-fps_mode", "passthrough", "-enc_time_base", "-1"}},
      {{"-enc_time_base:v", "demux", "-c:v", "libx264"}, {"-enc_time_base:v", "-1", "-c:v", "libx264"}},
      {{"-af", "ebur128=framelog=quiet:peak=true"}, {"-af", "ebur128=framelog=verbose:peak=true"}},
      {{"-af", "volume=2,ebur128=framelog=quiet"}, {"-af", "volume=2,ebur128=framelog=verbose"}},
      {{"-hwaccel", "videotoolbox", "-i", "a.mov"}, {"-i", "a.mov"}},
      {{"-hwaccel", "vaapi", "-i", "a.mov"}, {"-hwaccel", "vaapi", "-i", "a.mov"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite(c.in, 5), c.out);
}

TEST(FfmpegCompat, LoopbackStageFoldsIntoGraph) {
  Args got = rewrite(steady_chain_args("in.mp4", "out.mp4"), 5);
  Args want = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", "in.mp4",
               "-filter_complex",
               "[0:a:0]apad=pad_dur=0.001,aresample=48000,aformat=sample_fmts=flt:channel_layouts=stereo[d0];"
               "[d0]aresample=async=1:min_hard_comp=0.005:first_pts=0[heard];[0:v:0]scale=160:-2[pic]",
               "-map", "[heard]", "-map", "[pic]", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
               "out.mp4"};
  EXPECT_EQ(got, want);

  // Two stages with their own rates, an optional source mark, no channel count.
  Args two = {"-i", "a.mp4", "-i", "b.mp4", "-map", "0:a:0?", "-filter:a:0", "apad=pad_dur=0.001", "-map", "1:a:0",
              "-filter:a:1", "atrim=end=12.750000", "-c:a", "pcm_f32le", "-ar:a:0", "48000", "-thread_queue_size",
              "1", "-f", "null", "-", "-dec", "0:0", "-dec", "0:1", "-filter_complex", "[dec:0][dec:1]amix[m]",
              "-map", "[m]", "o.wav"};
  Args two_want = {"-i", "a.mp4", "-i", "b.mp4", "-filter_complex",
                   "[0:a:0]apad=pad_dur=0.001,aresample=48000,aformat=sample_fmts=flt[d0];"
                   "[1:a:0]atrim=end=12.750000,aformat=sample_fmts=flt[d1];[d0][d1]amix[m]",
                   "-map", "[m]", "o.wav"};
  EXPECT_EQ(rewrite(two, 5), two_want);
}

class FfmpegCompatRun : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.path() / "src.mp4";
    ASSERT_TRUE(test::make_clip(src_, "160x120", 1.0));
  }
  test::Run ffmpeg(Args args) {
    Command c = command("ffmpeg", std::move(args));
    return test::run(c.program.string(), c.args);
  }
  test::TempDir dir_;
  std::filesystem::path src_;
};

TEST_F(FfmpegCompatRun, FilterComplexFromFile) {
  test::write_file(dir_.path() / "graph.txt", "[0:v:0]scale=80:60[v]");
  auto r = ffmpeg({"-hide_banner", "-y", "-i", src_.string(), "-/filter_complex", (dir_.path() / "graph.txt").string(),
                   "-map", "[v]", "-frames:v", "3", (dir_.path() / "o.mp4").string()});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(FfmpegCompatRun, EncoderTimeBaseFromDemuxer) {
  auto r = ffmpeg({"-hide_banner", "-y", "-i", src_.string(), "-fps_mode", "passthrough", "-enc_time_base:v", "demux",
                   "-c:v", "libx264", "-preset", "ultrafast", (dir_.path() / "o.mp4").string()});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(FfmpegCompatRun, QuietLoudnessMeasureKeepsSummary) {
  auto r = ffmpeg({"-hide_banner", "-nostats", "-i", src_.string(), "-map", "0:a:0", "-af",
                   "ebur128=framelog=quiet:peak=true", "-f", "null", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Integrated loudness:"), std::string::npos);
  EXPECT_NE(r.err.find("True peak:"), std::string::npos);
}

TEST_F(FfmpegCompatRun, HardwareDecoderOfAnotherPlatformDropped) {
  auto r = ffmpeg({"-hide_banner", "-hwaccel", "videotoolbox", "-i", src_.string(), "-f", "null", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(FfmpegCompatRun, LoopbackStageRunsAndKeepsBothStreams) {
  auto out = dir_.path() / "o.mp4";
  auto r = ffmpeg(steady_chain_args(src_.string(), out.string()));
  ASSERT_EQ(r.code, 0) << r.err;
  auto probe = test::run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,sample_rate,channels", "-of",
                                     "csv=p=0", out.string()});
  EXPECT_NE(probe.out.find("video"), std::string::npos);
  EXPECT_NE(probe.out.find("audio,48000,2"), std::string::npos) << probe.out;
}

}  // namespace
}  // namespace tovra::process::ffmpeg_compat
