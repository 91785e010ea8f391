#include "bundle/load_json.hpp"

namespace tovra::bundle {

std::vector<std::string> parse_string_vec(std::string_view text) {
  auto r = json::from_text<std::vector<std::string>>(text);
  return r ? std::move(*r) : std::vector<std::string>{};
}

json::Map<std::string> parse_map(std::string_view text) {
  auto r = json::from_text<json::Map<std::string>>(text);
  return r ? std::move(*r) : json::Map<std::string>{};
}

std::string json_array(const std::vector<std::string>& list) {
  // The writer never fails (bad UTF-8 bytes become U+FFFD), so "[]" as the
  // fallback for an unwritable list is never needed here.
  return json::to_compact(list);
}

}  // namespace tovra::bundle
