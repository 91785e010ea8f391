// Where an export's side files live: the caption file burnt into a video
// and the SRT file kept beside it.
#pragma once

#include <filesystem>

// (`export` is a keyword: the namespace is `exports`.)
namespace tovra::render::exports {

// The file's name inside the footage folder's "Tovra/work/burn".
std::filesystem::path burn_ass_path(const std::filesystem::path& footage_folder, const std::filesystem::path& file);

// The video's name without its extension, then ".srt", inside the folder
// "ไฟล์ซับ" beside the video.
std::filesystem::path srt_path(const std::filesystem::path& video);

}  // namespace tovra::render::exports
