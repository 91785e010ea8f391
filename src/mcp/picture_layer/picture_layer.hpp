// The picture-layer mode of the scene tools (TOVRA_PICTURE_LAYER), read at
// each call; unset is off.
#pragma once

#include <optional>
#include <string>

namespace tovra::picture_layer {

bool current();
// The rule on one value: trimmed "1", "yes" or "true".
bool on_from(const std::optional<std::string>& value);

}  // namespace tovra::picture_layer
