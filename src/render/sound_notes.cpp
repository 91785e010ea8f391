#include "render/sound_notes.hpp"

#include <fmt/format.h>

namespace tovra::render::sound {

std::string describe_output(const Ranges& ranges) {
  std::string out;
  for (const auto& [start, end] : ranges)
    out += fmt::format("{}{:.1f}–{:.1f} s", out.empty() ? "" : ", ", static_cast<double>(start) / 1000.0,
                       static_cast<double>(end) / 1000.0);
  return out;
}

}  // namespace tovra::render::sound
