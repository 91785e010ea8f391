// Media files for the page's players: served only from the folders the app
// names (the open projects' own folders), with symlinks resolved before the
// check, only as video, audio or image types, and with byte ranges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::shell {

struct MediaFile {
  std::filesystem::path path;  // resolved
  std::string content_type;
  uint64_t size = 0;
};

// `requested` is an absolute path. None when it resolves outside every root,
// is not a regular file, or its type is not a media type.
std::optional<MediaFile> resolve_media(const std::vector<std::filesystem::path>& roots, std::string_view requested);

struct RangeDecision {
  enum Kind { Whole, Partial, Unsatisfiable } kind = Whole;
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};

// One "bytes=" range of a Range header against a file of `size` bytes. A
// missing, malformed or multi-part header asks for the whole file; a range
// starting past the end is unsatisfiable. A partial answer is at most
// `max_bytes` long (players ask for open ranges and follow up).
RangeDecision decide_range(std::optional<std::string_view> header, uint64_t size, uint64_t max_bytes);

}  // namespace tovra::shell
