#include "text/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovra::text {

bool is_valid_utf8(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

size_t floor_char_boundary(std::string_view s, size_t max_bytes) {
  if (max_bytes >= s.size()) return s.size();
  size_t i = max_bytes;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

std::string_view trim(std::string_view s) {
  auto lead = [&](std::string_view v, bool front) -> size_t {
    // length of the white-space scalar at the front or back, 0 if none
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    const auto n = static_cast<int32_t>(v.size());
    UChar32 c;
    int32_t i;
    if (front) {
      i = 0;
      U8_NEXT(p, i, n, c);
      return (c >= 0 && u_isUWhiteSpace(c)) ? static_cast<size_t>(i) : 0;
    }
    i = n;
    U8_PREV(p, 0, i, c);
    return (c >= 0 && u_isUWhiteSpace(c)) ? static_cast<size_t>(n - i) : 0;
  };
  while (!s.empty()) {
    size_t k = lead(s, true);
    if (!k) break;
    s.remove_prefix(k);
  }
  while (!s.empty()) {
    size_t k = lead(s, false);
    if (!k) break;
    s.remove_suffix(k);
  }
  return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace tovra::text
