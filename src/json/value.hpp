// The in-memory JSON value and the kind-aware checks on it.
//
// nlohmann::json keeps objects in a std::map, so members are always in
// ascending byte order of their keys, and it keeps the three number kinds
// apart (signed, unsigned, floating point). Its own operator== treats 1 and
// 1.0 as equal, which is wrong for us: a number keeps the kind it was read as.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace tovra::json {

using Value = nlohmann::json;
// A value whose object members keep the order they were added in; for records
// still built by hand. New records declare a Schema or write with a Writer.
using OrderedValue = nlohmann::ordered_json;

// True for a number written without fraction or exponent (signed or unsigned).
bool is_integer(const Value& v);
// The value as a signed 64-bit integer, when it is a JSON integer that fits.
std::optional<std::int64_t> as_i64(const Value& v);
// The value as an unsigned 64-bit integer, when it is a JSON integer that is
// not negative (whichever kind it was read as).
std::optional<std::uint64_t> as_u64(const Value& v);
// Structural equality that keeps number kinds apart: 1 and 1.0 differ,
// while integers compare by value whatever their signedness.
bool same_value(const Value& a, const Value& b);

// A JSON value held by a record (for example an agent's free-form object);
// equality is `same_value`.
struct Any {
  Value value;
  friend bool operator==(const Any& a, const Any& b) { return same_value(a.value, b.value); }
};

}  // namespace tovra::json
