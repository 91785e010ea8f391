// The recent-charge records of the credit view, built from the service's
// `recent` list with only well-formed values kept.
#pragma once

#include "db/sqlite.hpp"
#include "json/value.hpp"

namespace tovra::credits {

// One record from one element of the answer's `recent`; `dates` converts
// `createdAt` with SQLite's own date reading.
json::Value recent_record(const json::Value& element, db::Connection& dates);

}  // namespace tovra::credits
