// Small helpers shared by the records' JSON writers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/write.hpp"

namespace tovra::models {

template <class T>
nlohmann::ordered_json optional_value(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The compact text of an IPC answer; invalid UTF-8 in stored text becomes U+FFFD
// rather than failing the whole answer.
inline std::string compact(const nlohmann::ordered_json& j) { return json::compact(j); }

template <class Record>
nlohmann::ordered_json to_json_array(const std::vector<Record>& records) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& r : records) out.push_back(to_json(r));
  return out;
}

}  // namespace tovra::models
