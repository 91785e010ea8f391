#include "playback_proxy/arguments.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "../process/lavfi.hpp"
#include "playback_proxy/probe_info.hpp"

namespace tovra::playback_proxy {
namespace {

using nlohmann::json;

ProbeInfo info(json stream) { return info_from_stream(stream); }

TEST(ProxyFacts, KeyframeIntervalFromRates) {
  struct Case {
    const char* avg;
    int g;
  };
  const Case cases[] = {{"30/1", 15},   {"30000/1001", 15}, {"25/1", 13}, {"24000/1001", 12}, {"60/1", 30},
                        {"120/1", 60},  {"240/1", 60},      {"1/1", 1},   {"1/2", 1},         {"0/0", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.avg);
    EXPECT_EQ(keyframe_interval(info(json{{"avg_frame_rate", c.avg}, {"r_frame_rate", "0/0"}}).fps), c.g);
  }
  // avg unusable: r_frame_rate decides.
  EXPECT_DOUBLE_EQ(info(json{{"avg_frame_rate", "0/0"}, {"r_frame_rate", "50/1"}}).fps, 50.0);
}

TEST(ProxyFacts, TrackTimescale) {
  EXPECT_EQ(info(json{{"time_base", "1/90000"}}).timescale, 90000u);
  EXPECT_EQ(info(json{{"time_base", " 1 / 600 "}}).timescale, 600u);
  for (const char* tb : {"1001/30000", "1/0", "1/20000000"}) EXPECT_FALSE(info(json{{"time_base", tb}}).timescale) << tb;
}

TEST(ProxyFacts, HdrAlphaInterlace) {
  auto hdr10 = info(json{{"color_transfer", "smpte2084"}, {"color_primaries", "bt2020"}, {"color_space", "bt2020nc"},
                         {"color_range", "tv"}});
  ASSERT_TRUE(hdr10.hdr);
  EXPECT_EQ(*hdr10.hdr, (Hdr{"smpte2084", "2020", "2020_ncl", Range::Limited}));
  EXPECT_TRUE(info(json{{"color_transfer", "arib-std-b67"}}).hdr);
  EXPECT_FALSE(info(json{{"color_transfer", "bt709"}, {"color_primaries", "bt2020"}}).hdr);

  auto vp9 = info(json{{"codec_name", "vp9"}, {"pix_fmt", "yuv420p"}, {"tags", {{"ALPHA_MODE", "1"}}}});
  EXPECT_TRUE(vp9.alpha);
  EXPECT_TRUE(vp9.vp9_alpha);
  auto prores = info(json{{"codec_name", "prores"}, {"pix_fmt", "yuva444p10le"}});
  EXPECT_TRUE(prores.alpha);
  EXPECT_FALSE(prores.vp9_alpha);
  EXPECT_TRUE(info(json{{"field_order", "tb"}}).interlaced);
  EXPECT_FALSE(info(json{{"field_order", "progressive"}}).interlaced);
  auto defaults = info(json(nullptr));
  EXPECT_EQ(defaults.fps, 0);
  EXPECT_FALSE(defaults.hdr);
}

TEST(ProxyArgs, HdrFilterWithAndWithoutZscale) {
  ProbeInfo f;
  f.hdr = Hdr{"smpte2084", "2020", "2020_ncl", Range::Limited};
  EXPECT_EQ(picture_filter(f, true),
            std::string(kScaleFilter) +
                ",zscale=tin=smpte2084:pin=2020:min=2020_ncl:rin=limited:t=linear:npl=100,format=gbrpf32le,"
                "zscale=p=bt709,tonemap=mobius:desat=0,zscale=t=bt709:m=bt709:r=tv");
  EXPECT_EQ(picture_filter(f, false),
            "scale=in_color_matrix=bt2020:out_color_matrix=bt709:" + std::string(kScaleFilter).substr(6));
  auto args = ffmpeg_args_with("in.mov", "out.mp4", f, std::nullopt, {}, true);
  auto g = std::find(args.begin(), args.end(), "-g");
  ASSERT_NE(g, args.end());
  EXPECT_EQ(std::vector<std::string>(g + 2, g + 8),
            (std::vector<std::string>{"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"}));
}

TEST(ProxyArgs, OrderOfFiltersAndDecoder) {
  ProbeInfo f;
  f.interlaced = true;
  f.alpha = f.vp9_alpha = true;
  auto pf = picture_filter(f, true);
  EXPECT_EQ(pf.rfind("bwdif=mode=send_frame:parity=auto:deint=interlaced,premultiply=inplace=1,scale=", 0), 0u);
  auto args = ffmpeg_args_with("in.webm", "out.mp4", f, std::nullopt, {}, true);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 7, args.begin() + 11),
            (std::vector<std::string>{"-c:v", "libvpx-vp9", "-i", "in.webm"}));
}

TEST(ProxyArgs, FullListWithSoundAndWithout) {
  ProbeInfo f;
  f.fps = 30;
  f.timescale = 90000;
  auto with_sound = ffmpeg_args_with("/f/in.mp4", "/f/out.mp4", f, std::string("0:a:0?"), {}, false);
  std::vector<std::string> want = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-threads", "2", "-i",
                                   "/f/in.mp4", "-map", "0:v:0", "-map", "0:a:0?", "-vf", kScaleFilter,
                                   "-max_error_rate", "1", "-fps_mode", "passthrough", "-enc_time_base", "demux",
                                   "-c:v", "libx264", "-preset", "veryfast", "-crf", "26", "-profile:v", "high",
                                   "-pix_fmt", "yuv420p", "-force_key_frames", "expr:gte(t,n_forced*0.5)",
                                   "-sc_threshold", "0", "-g", "15", "-video_track_timescale", "90000", "-c:a", "aac",
                                   "-b:a", "128k", "-ac", "2", "-movflags", "+faststart", "-f", "mp4", "/f/out.mp4"};
  EXPECT_EQ(with_sound, want);
  auto silent = ffmpeg_args_with("/f/in.mp4", "/f/out.mp4", f, std::nullopt, {}, false);
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "-map"), 1);
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "-c:a"), 0);
}

TEST(ProxyArgs, DamagedSoundGoesThroughSteadyChain) {
  ProbeInfo f;
  auto args = ffmpeg_args_with("in.mp4", "out.mp4", f, std::string("0:a:0"), {{1500, 2500}}, false);
  std::vector<std::string> chain = {"-map", "0:a:0", "-filter:a:0", "apad=pad_dur=0.001", "-c:a", "pcm_f32le", "-ar",
                                    "48000", "-ac", "2", "-thread_queue_size", "1", "-f", "null", "-", "-dec", "0:0",
                                    "-filter_complex",
                                    "[dec:0]aresample=async=1:min_hard_comp=0.005:first_pts=0,volume=0:enable='"
                                    "between(t,1.500,2.500)'[heard];[0:v:0]" +
                                        std::string(kScaleFilter) + "[pic]",
                                    "-map", "[heard]", "-map", "[pic]", "-max_error_rate"};
  EXPECT_EQ(std::vector<std::string>(args.begin() + 9, args.begin() + 9 + static_cast<long>(chain.size())), chain);
  EXPECT_EQ(mute({{1500, 2500}}, 1000, 2000), ",volume=0:enable='between(t,0.500,1.000)'");
  EXPECT_EQ(mute({{0, 1000}}, 1000, 2000), "");
}

TEST(ProxyArgs, ScaleFilterSizesOnRealFfmpeg) {
  struct Case {
    const char* in;
    const char* sar;
    const char* out;
  };
  const Case cases[] = {{"3840x2160", "1", "1280x720"}, {"1080x1920", "1", "720x1280"}, {"640x480", "1", "640x480"},
                        {"1440x1080", "4/3", "1280x720"}, {"100x3000", "1", "42x1280"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = test::run("ffmpeg", {"-hide_banner", "-f", "lavfi", "-i",
                                  std::string("color=size=") + c.in + ":duration=0.04,setsar=" + c.sar, "-vf",
                                  std::string(kScaleFilter) + ",showinfo", "-frames:v", "1", "-f", "null", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string(" s:") + c.out + " "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sar:1/1"), std::string::npos);
  }
}

}  // namespace
}  // namespace tovra::playback_proxy
