#include "mcp/id_prefix/id_prefix.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

namespace tovra::mcp::id_prefix {
namespace {

bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// LIKE with the prefix's own wildcards escaped.
std::string like_pattern(std::string_view prefix) {
  std::string out;
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace

Result<std::vector<std::string>> matches(db::Connection& conn, std::string_view table, std::string_view column,
                                         std::string_view prefix, const std::optional<Where>& where) {
  std::string sql = "SELECT " + std::string(column) + " FROM " + std::string(table) + " WHERE " +
                    std::string(column) + " LIKE ?1 ESCAPE '\\' AND substr(" + std::string(column) +
                    ",1,length(?2))=?2";
  auto read = [](db::Statement& s) { return s.text(0); };
  if (where) {
    sql += " AND " + where->column + "=?3 ORDER BY 1";
    return conn.query_all(sql, read, like_pattern(prefix), std::string(prefix), where->value);
  }
  sql += " ORDER BY 1";
  return conn.query_all(sql, read, like_pattern(prefix), std::string(prefix));
}

std::vector<std::string> among(const std::vector<std::string>& candidates, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& c : candidates)
    if (c.starts_with(prefix)) out.push_back(c);
  return out;
}

Resolved resolve(std::string_view key, std::string_view kind, std::string_view prefix,
                 const std::vector<std::string>& candidates) {
  if (candidates.empty()) return std::monostate{};
  if (candidates.size() == 1) return candidates.front();
  std::string listed;
  for (size_t i = 0; i < candidates.size() && i < 5; ++i) {
    if (i) listed += ", ";
    listed += candidates[i];
  }
  return Refusal{"ID_PREFIX_AMBIGUOUS: " + std::string(key) + " \"" + std::string(prefix) +
                 "\" is the start of more than one " + std::string(kind) + ": " + listed +
                 (candidates.size() >= 6 ? " and more" : "") + ". Send the full id."};
}

void expand(json::Value& args, const std::string& key, const std::string& full_id) {
  if (args.is_object()) args[key] = full_id;
}

bool identifier_shaped(std::string_view text) {
  if (text.size() < 8 || text.size() > 35) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i < 8 ? !hex(text[i]) : !(hex(text[i]) || text[i] == '-')) return false;
  }
  return true;
}

}  // namespace tovra::mcp::id_prefix
