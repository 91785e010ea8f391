// The media of a footage folder: every video, audio and image file in it and
// its subfolders, sorted by path; optionally measured with ffprobe within a
// time budget. Read-only, and never fails as a whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovra::liveness {
class Clock;
}

namespace tovra::folder {

struct MediaFile {
  std::string path;  // relative to the scanned folder, "/" between parts
  std::string kind;  // "video", "audio" or "image"
  int64_t size = 0;
  int64_t modified = 0;  // ms since 1970; 0 when unreadable or earlier
  // A generic map: keys come out sorted ("kind", "modifiedMs", "path", "sizeBytes").
  nlohmann::json to_json() const;
};

struct MediaShape {
  double duration = 0;  // seconds
  int64_t width = 0;
  int64_t height = 0;
};

// "video", "audio", "image" or nullopt, by the extension after the last dot.
std::optional<std::string> kind_for(const std::string& file_name);

std::vector<MediaFile> list_media(const std::filesystem::path& folder);

// `clock`: the time limit's clock (none: the steady clock); tests pass their own.
std::optional<MediaShape> media_shape(const std::filesystem::path& file, std::chrono::milliseconds limit,
                                      liveness::Clock* clock = nullptr);

std::vector<nlohmann::json> with_media_shape(const std::filesystem::path& folder, const std::vector<MediaFile>& files,
                                             std::chrono::milliseconds per_file, std::chrono::milliseconds budget);

// Drops the extended-length prefixes of Windows paths; other text unchanged.
std::string plain_path_text(const std::string& text);

// The shape ffprobe's JSON describes, or nullopt when it has no picture;
// exposed for tests.
std::optional<MediaShape> shape_from_probe(const nlohmann::json& probe);

}  // namespace tovra::folder
