// Identifiers given by their first characters: agents often shorten a uuid to
// its first block. These helpers find the full ids that fit a prefix and say
// when the prefix is ambiguous.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp::id_prefix {

// A restriction of the lookup to rows whose `column` equals `value`.
struct Where {
  std::string column;
  std::string value;
};

// The ids in `table`.`column` that begin with `prefix` (optionally restricted).
// `table` and the columns are the caller's constants, never outside text.
Result<std::vector<std::string>> matches(db::Connection& conn, std::string_view table, std::string_view column,
                                         std::string_view prefix, const std::optional<Where>& where = std::nullopt);
// The candidates that begin with `prefix`, in order.
std::vector<std::string> among(const std::vector<std::string>& candidates, std::string_view prefix);

// One candidate: the full id; none: nothing; several: the refusal text.
struct Refusal {
  std::string text;
};
using Resolved = std::variant<std::monostate, std::string, Refusal>;
Resolved resolve(std::string_view key, std::string_view kind, std::string_view prefix,
                 const std::vector<std::string>& candidates);

// Writes a resolved full id over the shortened argument.
void expand(json::Value& args, const std::string& key, const std::string& full_id);

// 8 to 35 characters, the first eight hexadecimal, every one hexadecimal or "-".
bool identifier_shaped(std::string_view text);

}  // namespace tovra::mcp::id_prefix
