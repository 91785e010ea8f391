#include "text/truncate.hpp"

#include "text/utf8.hpp"

namespace tovra::text {

std::string head_bytes_with_ellipsis(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::string out(s.substr(0, floor_char_boundary(s, max_bytes)));
  out += "\u2026";
  return out;
}

}  // namespace tovra::text
