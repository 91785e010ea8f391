// Where the motion cards of an output are kept while it is made.
#pragma once

#include <filesystem>

namespace tovra::render::ffmpeg {

// Under a "Tovra" folder: that folder's "work/motion/<output's folder name>";
// elsewhere the output's folder joined with "motion".
std::filesystem::path motion_dir(const std::filesystem::path& output);

}  // namespace tovra::render::ffmpeg
