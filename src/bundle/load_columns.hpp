// Typed column reads for the bundle load: a column read as text, integer or
// real must hold a non-NULL value of that type, otherwise the whole load
// fails with a database error naming the column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::bundle::column {

const char* type_name(int sqlite_type);
AppError wrong_type(const db::Statement& st, int col, const char* wanted);

Result<std::string> text(const db::Statement& st, int col);
Result<std::int64_t> integer(const db::Statement& st, int col);
// An integer value is accepted too (it reads as the same number).
Result<double> real(const db::Statement& st, int col);
// Any non-zero integer is true.
Result<bool> flag(const db::Statement& st, int col);
Result<std::optional<std::string>> opt_text(const db::Statement& st, int col);
Result<std::optional<std::int64_t>> opt_integer(const db::Statement& st, int col);

}  // namespace tovra::bundle::column
