#include "render/ffmpeg/tail.hpp"

#include "text/utf8.hpp"

namespace tovra::render::ffmpeg {

std::string tail(std::string_view text, size_t limit) {
  const std::string_view trimmed = text::trim(text);
  // Walk back from the end over `limit` characters: lead bytes start one.
  size_t chars = 0;
  size_t start = trimmed.size();
  while (start > 0 && chars < limit) {
    --start;
    if ((static_cast<unsigned char>(trimmed[start]) & 0xC0) != 0x80) ++chars;
  }
  // A stray continuation byte at the cut belongs to the character before it.
  while (start > 0 && start < trimmed.size() && (static_cast<unsigned char>(trimmed[start]) & 0xC0) == 0x80) ++start;
  return std::string(trimmed.substr(start));
}

}  // namespace tovra::render::ffmpeg
