#include "mcp/scene_set/scene_set.hpp"

namespace tovra::mcp::scene_set {

bool handles(std::string_view tool) {
  return tool == "set_scene_camera" || tool == "set_scene_graphic" || tool == "set_scene_masks";
}

}  // namespace tovra::mcp::scene_set
