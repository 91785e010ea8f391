#include "text/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovra::text {

namespace {

// Calls f(c, start, end) for each sequence in order, c negative for an invalid one,
// until f answers false. Answers whether it reached the end.
template <class F>
bool each_sequence(std::string_view s, F f) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (!f(c, static_cast<size_t>(start), static_cast<size_t>(i))) return false;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  return each_sequence(s, [](UChar32 c, size_t, size_t) { return c >= 0; });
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
  each_sequence(s, [&](UChar32 c, size_t start, size_t end) {
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(s.substr(start, end - start));
    return true;
  });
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

std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const auto t = trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

size_t sequence_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char b0 = b(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b(1) > 0x8F) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  each_sequence(s, [&](UChar32 c, size_t, size_t) {
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    return true;
  });
  return out;
}

std::string from_code_points(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tovra::text
