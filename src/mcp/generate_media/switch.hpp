// Whether music generation and the image tool's extras are on:
// TOVRA_MEDIA_GENERATION, else the built-in media-generation document.
#pragma once

#include <optional>
#include <string>

#include "json/value.hpp"

namespace tovra::mcp::generate_media {

// Read once per process; without a built-in document the fallback is off.
bool enabled();
// The rule on one value: trimmed and lower-cased "1", "on", "yes", "true" give
// true, "0", "no", "off", "false" false; anything else (or none) the document's
// `enabled` boolean, false when it is missing or not a boolean.
bool enabled_from(const std::optional<std::string>& value, const json::Value* document);

}  // namespace tovra::mcp::generate_media
