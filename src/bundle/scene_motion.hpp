// The checks the scene save makes on a scene's editable motion document: read
// it (without a placement) and hold it to the scene's verified footage cut.
// Kept here until the editable-motion module offers them itself.
#pragma once

#include <cstdint>
#include <string>

#include "error.hpp"
#include "json/value.hpp"
#include "render/editable_motion/document.hpp"

namespace tovra::bundle {

// Builds the document from a JSON value; a document that does not read is
// the invalid error with the reader's message.
Result<render::editable_motion::EditableMotion> parse_placed(const json::Value& value);

// The document's source must be exactly the footage path and the interval
// [start, start + duration); an end that overflows is refused first.
Result<void> validate_for_cut(const render::editable_motion::EditableMotion& m, const std::string& path,
                              std::int64_t start_ms, std::int64_t duration_ms);

}  // namespace tovra::bundle
