// The agent-facing JSON schemas of a storyboard scene's two motion documents:
// the card or overlay of a motion or mixed scene (`motion_spec`) and how its
// footage is played and shown (`editable_motion`). Each call builds the same
// value anew; nothing is shared between the two.
#pragma once

#include "json/value.hpp"

namespace tovra::mcp {

json::Value motion_spec_schema();
json::Value editable_motion_schema();

}  // namespace tovra::mcp
