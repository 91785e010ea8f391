// Reading ffmpeg's error output: the picture-decode verdict (newer ffmpeg's
// counts and 5.1's per-stream error lines) and the failure texts.
#include "analysis/sound_damage/diagnostics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render/ffmpeg/tail.hpp"

namespace tovra::analysis::sound_damage {
namespace {

TEST(SoundDamagePictureDecode, ErrorCountAgainstTwiceTheDecodedFrames) {
  const std::string stats = "[verbose]   Input stream #0:0 (video): 300 packets read (5195 bytes); 100 frames decoded; ";
  EXPECT_FALSE(picture_decode_errors(stats + "200 decode errors"));
  EXPECT_TRUE(picture_decode_errors(stats + "201 decode errors"));
  EXPECT_TRUE(picture_decode_errors("x\nInput stream #+0:+1 (video): 0 frames decoded; +1 decode errors\ny"));
  // A sound stream never counts; a malformed stream id does not either.
  EXPECT_FALSE(picture_decode_errors("Input stream #0:1 (audio): 1 frames decoded; 900 decode errors"));
  EXPECT_FALSE(picture_decode_errors("Input stream #0 (video): 1 frames decoded; 900 decode errors"));
  EXPECT_FALSE(picture_decode_errors("Input stream #0:x (video): 1 frames decoded; 900 decode errors"));
  // A count that does not parse is passed over.
  EXPECT_FALSE(picture_decode_errors("Input stream #0:0 (video): many frames decoded; 9 decode errors"));
  EXPECT_FALSE(picture_decode_errors(""));
}

TEST(SoundDamagePictureDecode, FfmpegFiveCountsErrorLinesPerStream) {
  // 5.1 prints no error count; each failed decode is one line for its stream.
  auto text = [](int errors, std::string_view stream) {
    std::string t;
    for (int i = 0; i < errors; ++i)
      t += "[h264 @ 0x55] [error] Error while decoding stream #" + std::string(stream) + ": Invalid data found\n";
    t += "[verbose]   Input stream #0:0 (video): 100 packets read (17241 bytes); 21 frames decoded; \n";
    return t;
  };
  EXPECT_FALSE(picture_decode_errors(text(42, "0:0")));
  EXPECT_TRUE(picture_decode_errors(text(43, "0:0")));
  // Errors of another stream are not this stream's.
  EXPECT_FALSE(picture_decode_errors(text(77, "0:1")));

  // Fed line by line, the count keeps the verdict whatever order the lines came in.
  PictureDecodeCount count;
  count.feed("Input stream #0:0 (video): 1 frames decoded; ");
  count.feed("[error] Error while decoding stream #0:0: x");
  count.feed("[error] Error while decoding stream #0:0: x");
  EXPECT_FALSE(count.failed());
  count.feed("[error] Error while decoding stream #0:0: x");
  EXPECT_TRUE(count.failed());
}

TEST(SoundDamageFailureText, LineFilters) {
  EXPECT_EQ(failure_diagnostic("[error] broken"), "[error] broken");
  EXPECT_EQ(failure_diagnostic("[warning] odd"), "[warning] odd");
  for (auto tag : {"[info]", "[verbose]", "[debug]", "[trace]"})
    EXPECT_EQ(failure_diagnostic(std::string("x ") + tag + " y"), std::nullopt) << tag;
  EXPECT_EQ(picture_diagnostic("[h264 @ 0x1] [error] bad [fatal] end"), "[h264 @ 0x1] bad end");
  EXPECT_EQ(picture_diagnostic("[verbose] chatter"), std::nullopt);
  EXPECT_EQ(picture_diagnostic("[debug] chatter"), std::nullopt);
  EXPECT_EQ(picture_diagnostic("[info] kept"), "kept");
}

TEST(SoundDamageFailureText, TailPutsPictureThenErrorsThenWarnings) {
  const std::string text =
      "[info] Stream mapping\n[warning] w1\n[error] e1\r\n[verbose] v\n[error] e2\n" + std::string(kPictureDecodeFailed);
  EXPECT_EQ(failure_tail(text, 1500), std::string(kPictureDecodeFailed) + "\ne1\ne2\nw1");
  // Only warnings left: they are the tail.
  EXPECT_EQ(failure_tail("[info] a\n[warning] only\n", 1500), "only");
  // Errors that fill the limit leave no room for warnings.
  const std::string errors = "[error] " + std::string(20, 'e') + "\n[warning] w";
  EXPECT_EQ(failure_tail(errors, 10), std::string(10, 'e'));
  EXPECT_EQ(failure_tail("[info] all noise\n[verbose] v", 1500), "");
}

TEST(FfmpegTail, TrimsAndKeepsLastCharacters) {
  EXPECT_EQ(render::ffmpeg::tail("  abc \n", 10), "abc");
  EXPECT_EQ(render::ffmpeg::tail("abcdef", 3), "def");
  EXPECT_EQ(render::ffmpeg::tail("กขคง", 2), "คง");
  EXPECT_EQ(render::ffmpeg::tail("", 5), "");
  EXPECT_EQ(render::ffmpeg::tail("abc", 0), "");
}

}  // namespace
}  // namespace tovra::analysis::sound_damage
