// The cleaning every stored chat value and every kept service answer passes
// through: known secrets become "[redacted]" and inline base64 data addresses
// (pasted images) become "[image omitted]", in every string at any depth.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace tovra::agent_chat::store {

// A cleaned copy; object keys, numbers, booleans and null are kept as they are.
json::Value sanitize(const json::Value& value, const std::vector<std::string>& secrets);
// The same rule for one text.
std::string sanitize_text(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tovra::agent_chat::store
