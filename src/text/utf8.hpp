// UTF-8 checks and boundary-safe cuts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::text {

bool is_valid_utf8(std::string_view s);
// Largest index <= max_bytes that does not split a UTF-8 sequence.
size_t floor_char_boundary(std::string_view s, size_t max_bytes);
// Replaces invalid sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);
// Trims ASCII and Unicode white space at both ends.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
// The text trimmed, or nothing when it is absent or blank (a key typed with a
// stray space or line break).
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& s);

// Length of the well-formed UTF-8 sequence starting at s[i] (1 to 4), or 0
// when the bytes there are not one (overlong, surrogate, cut short, stray).
size_t sequence_length(std::string_view s, size_t i);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);
// The code points of a text; each invalid sequence reads as U+FFFD.
std::u32string code_points(std::string_view s);
// The UTF-8 form of code points.
std::string from_code_points(std::u32string_view s);
// Equal when equal after folding ASCII letters to lower case.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tovra::text
