#include "playback_proxy/arguments.hpp"

#include <cmath>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace tovra::playback_proxy {

const char* const kScaleFilter =
    "scale=w='max(2,2*trunc(iw*sar*min(1,min(if(gte(iw*sar,ih),1280,720)/(iw*sar),if(gte(iw*sar,ih),720,1280)/ih))/"
    "2+0.01))':h='max(2,2*trunc(ih*min(1,min(if(gte(iw*sar,ih),1280,720)/(iw*sar),if(gte(iw*sar,ih),720,1280)/ih))/"
    "2+0.01))',setsar=1";

std::string picture_filter(const ProbeInfo& facts, bool zscale) {
  std::vector<std::string> parts;
  if (facts.interlaced) parts.emplace_back("bwdif=mode=send_frame:parity=auto:deint=interlaced");
  if (facts.alpha) parts.emplace_back("premultiply=inplace=1");
  std::string s = kScaleFilter;
  if (facts.hdr && zscale) {
    const Hdr& h = *facts.hdr;
    const char* rin = h.range == Range::Limited ? ":rin=limited" : h.range == Range::Full ? ":rin=full" : "";
    s += fmt::format(
        ",zscale=tin={}:pin={}:min={}{}:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=mobius:desat=0,"
        "zscale=t=bt709:m=bt709:r=tv",
        h.transfer, h.primaries, h.matrix, rin);
  } else if (facts.hdr) {
    const std::string matrix = facts.hdr->matrix == "709" ? "bt709" : "bt2020";
    s = "scale=in_color_matrix=" + matrix + ":out_color_matrix=bt709:" + s.substr(std::string("scale=").size());
  }
  parts.push_back(s);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

int keyframe_interval(double fps) {
  if (!std::isfinite(fps) || fps <= 0) return 15;
  const double g = std::round(fps / 2);  // halves away from zero
  if (g < 1) return 1;
  if (g > 60) return 60;
  return static_cast<int>(g);
}

std::string mute(const Stretches& stretches, int64_t from_ms, int64_t to_ms) {
  std::string joined;
  for (const auto& [a, b] : stretches) {
    const int64_t start = std::max(a, from_ms);
    const int64_t end = std::min(b, to_ms);
    if (start >= end) continue;
    if (!joined.empty()) joined += "+";
    joined += fmt::format("between(t,{:.3f},{:.3f})", static_cast<double>(start - from_ms) / 1000.0,
                          static_cast<double>(end - from_ms) / 1000.0);
  }
  if (joined.empty()) return {};
  return ",volume=0:enable='" + joined + "'";
}

std::vector<std::string> steady_chain_with_picture(const std::string& audio_map, const std::string& audio_filter,
                                                   std::optional<uint32_t> sample_rate,
                                                   std::optional<uint32_t> channels, const std::string& picture) {
  std::vector<std::string> a = {"-map", audio_map, "-filter:a:0", "apad=pad_dur=0.001", "-c:a", "pcm_f32le"};
  if (sample_rate) a.insert(a.end(), {"-ar", std::to_string(*sample_rate)});
  if (channels) a.insert(a.end(), {"-ac", std::to_string(*channels)});
  a.insert(a.end(), {"-thread_queue_size", "1", "-f", "null", "-", "-dec", "0:0"});
  a.insert(a.end(), {"-filter_complex", "[dec:0]" + audio_filter + "[heard];[0:v:0]" + picture + "[pic]", "-map",
                     "[heard]", "-map", "[pic]"});
  return a;
}

std::vector<std::string> ffmpeg_args_with(const std::filesystem::path& source, const std::filesystem::path& output,
                                          const ProbeInfo& facts, const std::optional<std::string>& audio_map,
                                          const Stretches& damaged, bool zscale) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-threads", "2"};
  if (facts.vp9_alpha) a.insert(a.end(), {"-c:v", "libvpx-vp9"});
  a.insert(a.end(), {"-i", text::to_valid_utf8(source.string())});
  const std::string picture = picture_filter(facts, zscale);
  if (!audio_map || damaged.empty()) {
    a.insert(a.end(), {"-map", "0:v:0"});
    if (audio_map) a.insert(a.end(), {"-map", *audio_map});
    a.insert(a.end(), {"-vf", picture});
  } else {
    const std::string audio_filter = "aresample=async=1:min_hard_comp=0.005:first_pts=0" +
                                     mute(damaged, 0, std::numeric_limits<int64_t>::max());
    auto chain = steady_chain_with_picture(*audio_map, audio_filter, 48000u, 2u, picture);
    a.insert(a.end(), chain.begin(), chain.end());
  }
  a.insert(a.end(), {"-max_error_rate", "1"});
  a.insert(a.end(), {"-fps_mode", "passthrough", "-enc_time_base", "demux", "-c:v", "libx264", "-preset", "veryfast",
                     "-crf", "26", "-profile:v", "high", "-pix_fmt", "yuv420p", "-force_key_frames",
                     "expr:gte(t,n_forced*0.5)", "-sc_threshold", "0"});
  a.insert(a.end(), {"-g", std::to_string(keyframe_interval(facts.fps))});
  if (facts.hdr) a.insert(a.end(), {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"});
  if (facts.timescale) a.insert(a.end(), {"-video_track_timescale", std::to_string(*facts.timescale)});
  if (audio_map) a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k", "-ac", "2"});
  a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4", text::to_valid_utf8(output.string())});
  return a;
}

}  // namespace tovra::playback_proxy
