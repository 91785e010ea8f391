#include "playback_proxy/encode.hpp"

#include <sys/stat.h>

#include <mutex>
#include <sstream>

#include "binaries/binaries.hpp"
#include "json/source.hpp"
#include "playback_proxy/arguments.hpp"
#include "playback_proxy/media_run.hpp"
#include "process/ffmpeg_compat.hpp"
#include "process/watched.hpp"
#include "text/utf8.hpp"

namespace tovra::playback_proxy {
namespace {

using namespace std::chrono_literals;

// Without a sound-damage record every source is treated as undamaged, and the
// sound map is the caller's fallback; "?" lets sources without sound through.
std::optional<std::string> sound_map(const std::filesystem::path&, const std::string& fallback) { return fallback; }
Stretches damage_ranges(const std::filesystem::path&) { return {}; }

bool is_file(const char* p) {
  struct stat st {};
  return ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ProbeInfo probe(const std::filesystem::path& source) {
  process::Command c(binaries::path(binaries::Tool::Ffprobe),
                     {"-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,avg_frame_rate,r_frame_rate,time_base,pix_fmt,field_order,color_transfer,"
                      "color_primaries,color_space,color_range:stream_tags=alpha_mode",
                      "-of", "json", source.string()});
  auto r = liveness::output_watched(c, liveness::kNoLimit, [] { return false; });
  if (!r) return {};
  auto read = json::parse(r->stdout_bytes);
  if (!read || !read->is_object()) return {};
  const nlohmann::json& doc = *read;
  auto streams = doc.find("streams");
  if (streams == doc.end() || !streams->is_array() || streams->empty()) return {};
  return info_from_stream((*streams)[0]);
}

bool has_zscale() {
  static std::once_flag once;
  static bool found = false;
  std::call_once(once, [] {
    process::Command c(binaries::path(binaries::Tool::Ffmpeg), {"-hide_banner", "-filters"});
    auto r = liveness::output_watched(c, liveness::kNoLimit, [] { return false; });
    if (!r) return;
    const std::string out = text::to_valid_utf8(r->stdout_bytes);
    size_t start = 0;
    while (start < out.size() && !found) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      std::istringstream words(out.substr(start, end - start));
      std::string first, second;
      words >> first >> second;
      found = second == "zscale";
      start = end + 1;
    }
  });
  return found;
}

Result<void> encode(const std::filesystem::path& source, const std::filesystem::path& output, const Cancel& cancel) {
  const std::filesystem::path ffmpeg = TRY(binaries::require(binaries::Tool::Ffmpeg));
  const auto audio_map = sound_map(source, "0:a:0?");
  const Stretches damaged = audio_map ? damage_ranges(source) : Stretches{};
  const ProbeInfo facts = probe(source);
  const auto args = ffmpeg_args_with(source, output, facts, audio_map, damaged, has_zscale());

  process::Command ff = process::ffmpeg_compat::command(ffmpeg, args);
  process::Command run;
  if (is_file("/usr/bin/nice")) {
    run = process::Command("/usr/bin/nice", {"-n", "10", ff.program.string()});
    run.args.insert(run.args.end(), ff.args.begin(), ff.args.end());
  } else {
    run = ff;
  }
  const auto parent = output.parent_path();
  run.cwd = parent.empty() ? std::filesystem::path(".") : parent;

  MediaRunSettings settings;
  settings.tail_chars = 1500;
  settings.limits = liveness::Limits{60s, 180s, 5s, 600s};
  settings.time_limit = 7200s;
  // ffmpeg at "-loglevel error" prints nothing while it encodes: a long source
  // would pass the 600 s silence limit while working hard. While it keeps
  // using the CPU only the time limit applies; silent and idle still stalls.
  settings.busy_limit = settings.time_limit;
  TRY(run_media(std::move(run), cancel, settings));
  return {};
}

}  // namespace tovra::playback_proxy
