// Tiny media made on the spot with ffmpeg's lavfi sources.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "process/watched.hpp"

namespace tovra::test {

struct Run {
  int code = -1;
  std::string out;
  std::string err;
};

inline Run run(const std::string& program, const std::vector<std::string>& args) {
  auto r = liveness::output_watched(process::Command(program, args), std::chrono::seconds(120), [] { return false; });
  if (!r) return Run{-1, "", r.error().display()};
  return Run{liveness::exit_code(r->status).value_or(-1), r->stdout_bytes, r->stderr_tail};
}

// A clip with a test picture and a sine tone.
inline bool make_clip(const std::filesystem::path& out, const std::string& size = "320x240", double seconds = 1.0,
                      int fps = 25, bool sound = true) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" +
                                       std::to_string(seconds)};
  if (sound) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)});
  }
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (sound) args.insert(args.end(), {"-c:a", "aac"});
  args.push_back(out.string());
  return run("ffmpeg", args).code == 0;
}

}  // namespace tovra::test
