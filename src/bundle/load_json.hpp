// Lenient reading of the JSON lists and maps stored in project columns, and
// the compact text in which the save writes a list of strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace tovra::bundle {

// A JSON array of strings; anything else (empty text, null, an array holding
// a non-string, broken JSON) reads as an empty list, never a partial one.
std::vector<std::string> parse_string_vec(std::string_view text);
// A JSON object whose values are all strings; anything else reads as empty.
json::Map<std::string> parse_map(std::string_view text);
// The compact JSON text of a list of strings: ["a","b"], [] when empty.
std::string json_array(const std::vector<std::string>& list);

}  // namespace tovra::bundle
