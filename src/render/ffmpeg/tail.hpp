// The end of a child program's error output that goes into a failure message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::render::ffmpeg {

// `text` trimmed of white space at both ends and, when still longer than
// `limit` characters (Unicode scalar values), only its last `limit`
// characters; nothing marks the cut.
std::string tail(std::string_view text, size_t limit);

}  // namespace tovra::render::ffmpeg
