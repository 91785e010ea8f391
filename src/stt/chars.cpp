#include "stt/chars.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "text/utf8.hpp"

namespace tovra::stt::chars {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_latin_letter(c) || is_ascii_digit(c);
  return is_alphabetic(c) || is_numeric(c);
}

std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(Char{c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), static_cast<size_t>(start), static_cast<size_t>(i)});
  }
  return out;
}

std::u32string full_lower(char32_t c) {
  UChar src[2];
  int32_t len = 0;
  UBool err = false;
  U16_APPEND(src, len, 2, static_cast<UChar32>(c), err);
  if (err) return std::u32string(1, c);
  UChar dest[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(dest, 16, src, len, "", &status);
  if (U_FAILURE(status) || n > 16) return std::u32string(1, c);
  std::u32string out;
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(dest, i, n, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

std::u32string_view trim_ws(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_white_space(s[b])) ++b;
  while (e > b && is_white_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string trim_ws_utf8(std::string_view s) {
  const auto cps = text::code_points(s);
  return text::from_code_points(trim_ws(cps));
}

}  // namespace tovra::stt::chars
