#include "bundle/load_columns.hpp"

namespace tovra::bundle::column {

namespace {
int type_of(const db::Statement& st, int col) { return sqlite3_column_type(st.raw(), col); }
}  // namespace

const char* type_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

AppError wrong_type(const db::Statement& st, int col, const char* wanted) {
  return AppError::db("Invalid column type " + std::string(type_name(type_of(st, col))) + " at index: " +
                          std::to_string(col) + ", name: " + st.column_name(col) + " (expected " + wanted + ")",
                      SQLITE_MISMATCH);
}

Result<std::string> text(const db::Statement& st, int col) {
  if (type_of(st, col) != SQLITE_TEXT) return fail(wrong_type(st, col, "Text"));
  return st.text(col);
}

Result<std::int64_t> integer(const db::Statement& st, int col) {
  if (type_of(st, col) != SQLITE_INTEGER) return fail(wrong_type(st, col, "Integer"));
  return st.int64(col);
}

Result<double> real(const db::Statement& st, int col) {
  int t = type_of(st, col);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return fail(wrong_type(st, col, "Real"));
  return st.real(col);
}

Result<bool> flag(const db::Statement& st, int col) { return TRY(integer(st, col)) != 0; }

Result<std::optional<std::string>> opt_text(const db::Statement& st, int col) {
  if (type_of(st, col) == SQLITE_NULL) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(text(st, col)));
}

Result<std::optional<std::int64_t>> opt_integer(const db::Statement& st, int col) {
  if (type_of(st, col) == SQLITE_NULL) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(TRY(integer(st, col)));
}

}  // namespace tovra::bundle::column
