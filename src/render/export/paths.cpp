#include "render/export/paths.hpp"

namespace tovra::render::exports {

std::filesystem::path burn_ass_path(const std::filesystem::path& footage_folder, const std::filesystem::path& file) {
  return footage_folder / "Tovra" / "work" / "burn" / file.filename();
}

std::filesystem::path srt_path(const std::filesystem::path& video) {
  auto name = video.stem();
  name += ".srt";
  return video.parent_path() / "ไฟล์ซับ" / name;
}

}  // namespace tovra::render::exports
