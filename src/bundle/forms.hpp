// The bundle's three JSON forms and its sorted-map writer.
//   compact: no white space, record members in declaration order;
//   pretty:  two-space indent, ": ", "{}"/"[]" when empty, no final newline;
//   value:   an in-memory JSON value whose objects keep their keys in byte order.
// Every map of the bundle is written with its keys in ascending byte order, at
// every depth, so the same content always gives the same bytes.
#pragma once

#include <string>

#include "json/codec.hpp"
#include "json/write.hpp"

namespace tovra::bundle {

template <class T>
void sorted_map(const json::Map<T>& map, json::Writer& w) {
  json::Codec<json::Map<T>>::write(w, map);
}

template <class T>
std::string compact_text(const T& v) {
  return json::to_compact(v);
}

template <class T>
std::string pretty_text(const T& v) {
  return json::to_pretty(v);
}

template <class T>
json::Value value_form(const T& v) {
  return json::to_value(v);
}

}  // namespace tovra::bundle
