#include "render/clip_quality.hpp"

namespace tovra::render::spec {

std::vector<Magnified> scene_magnification(db::Connection&, const std::string&) { return {}; }
std::optional<std::string> clip_resolution_warning(db::Connection&, const std::string&) { return std::nullopt; }

}  // namespace tovra::render::spec
