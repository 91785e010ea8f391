// Character classes the speech texts are judged by, from the Unicode
// character database (ICU): transcripts mix Thai, Latin and other scripts,
// and ASCII-only tests would misjudge most of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra::stt::chars {

bool is_white_space(char32_t c);  // White_Space property
bool is_alphabetic(char32_t c);   // Alphabetic property
bool is_numeric(char32_t c);      // general category Nd, Nl or No
// ASCII letter or digit, Alphabetic or Numeric.
bool is_alphanumeric(char32_t c);
inline bool is_thai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
inline bool is_latin_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
inline char32_t ascii_lower(char32_t c) { return is_ascii_upper(c) ? c + 32 : c; }

// One character of a UTF-8 text with its bytes; invalid bytes read as U+FFFD.
struct Char {
  char32_t c;
  size_t begin;
  size_t end;
};
std::vector<Char> decode(std::string_view s);

// Full Unicode lower-case mapping of one character (may be several).
std::u32string full_lower(char32_t c);

// Trims characters with the White_Space property at both ends.
std::u32string_view trim_ws(std::u32string_view s);
std::string trim_ws_utf8(std::string_view s);

}  // namespace tovra::stt::chars
