#include "render/ffmpeg/motion_dir.hpp"

namespace tovra::render::ffmpeg {

std::filesystem::path motion_dir(const std::filesystem::path& output) {
  const auto folder = output.parent_path();
  for (auto ancestor = folder.parent_path(); !ancestor.empty(); ancestor = ancestor.parent_path()) {
    if (ancestor.filename() == "Tovra") return ancestor / "work" / "motion" / folder.filename();
    if (ancestor == ancestor.parent_path()) break;
  }
  return folder / "motion";
}

}  // namespace tovra::render::ffmpeg
