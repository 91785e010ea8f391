// UTF-8 checks and boundary-safe cuts.
#pragma once

#include <cstddef>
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

}  // namespace tovra::text
