// The scene picture tools: set_scene_camera, set_scene_graphic, set_scene_masks.
#pragma once

#include <string_view>

namespace tovra::mcp::scene_set {

bool handles(std::string_view tool);

}  // namespace tovra::mcp::scene_set
