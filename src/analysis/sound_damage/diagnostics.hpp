// Reading ffmpeg's error output: whether the picture decoder failed on most
// frames, and the short failure texts made from it. ffmpeg prints a level tag
// in square brackets on each line when its log level carries the level flag
// ("-loglevel level+verbose").
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovra::analysis::sound_damage {

// The line appended to a failure text when the picture decoder failed.
inline constexpr std::string_view kPictureDecodeFailed = "PICTURE_DECODE_FAILED: damaged picture decoder";

// Counts, line by line, what the picture-decode verdict needs, so a caller
// that sees the error output only as it passes (a long run keeps only its
// tail) still judges the whole run. Newer ffmpeg prints "N decode errors" in
// its end-of-run statistics; 5.1 prints none there but one
// "Error while decoding stream #I:S" line per failed decode, counted here per
// stream.
class PictureDecodeCount {
 public:
  void feed(std::string_view line);
  // True when a video stream's errors are more than twice its decoded frames.
  bool failed() const { return failed_; }

 private:
  using StreamId = std::pair<uint32_t, uint32_t>;
  std::map<StreamId, uint64_t> error_lines_;
  std::map<StreamId, uint64_t> decoded_;  // video streams whose statistics line gave no error count
  bool failed_ = false;
  void judge();
};

// Whether the error output `text` reports that the picture decoder failed on
// most frames of a video stream.
bool picture_decode_errors(std::string_view text);

// The line unchanged, or none when it is tagged "[info]", "[verbose]",
// "[debug]" or "[trace]".
std::optional<std::string> failure_diagnostic(std::string_view line);

// None for a "[verbose] " or "[debug] " line; else the line without its
// "[info] ", "[error] ", "[warning] " and "[fatal] " tags.
std::optional<std::string> picture_diagnostic(std::string_view line);

// At most `limit` characters of `text` that explain a failure: the
// picture-decoder line first, then errors, then warnings, each group keeping
// its last lines; chatty log levels dropped.
std::string failure_tail(std::string_view text, size_t limit);

}  // namespace tovra::analysis::sound_damage
