#include "drop_import/records.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

namespace tovra::drop_import {

nlohmann::ordered_json to_json(const CopiedFile& r) {
  return nlohmann::ordered_json{{"from", r.from}, {"to", r.to}};
}
nlohmann::ordered_json to_json(const NotCopied& r) {
  return nlohmann::ordered_json{{"from", r.from}, {"reason", r.reason}};
}
nlohmann::ordered_json to_json(const DropCopyReport& r) {
  nlohmann::ordered_json j;
  j["folder"] = r.folder;
  j["created"] = r.created;
  j["copied"] = nlohmann::ordered_json::array();
  for (const auto& c : r.copied) j["copied"].push_back(to_json(c));
  j["skipped"] = nlohmann::ordered_json::array();
  for (const auto& s : r.skipped) j["skipped"].push_back(to_json(s));
  j["failed"] = nlohmann::ordered_json::array();
  for (const auto& f : r.failed) j["failed"].push_back(to_json(f));
  return j;
}
nlohmann::ordered_json to_json(const DropCopyProgress& r) {
  return nlohmann::ordered_json{{"file", r.file},
                                {"index", r.index},
                                {"count", r.count},
                                {"copiedBytes", r.copied_bytes},
                                {"totalBytes", r.total_bytes}};
}

// A small value reader with the reader messages of the system's strict JSON
// reader; it belongs with that reader once it exists (duplicate keys can only
// be seen in the text, which this value reader never gets).
namespace {

std::string float_text(double d) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (std::isfinite(d) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string unexpected(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

AppError type_error(const nlohmann::json& v, std::string_view expected) {
  return AppError::json("invalid type: " + unexpected(v) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const nlohmann::json& v) {
  if (!v.is_string()) return fail(type_error(v, "a string"));
  return v.get<std::string>();
}
Result<bool> read_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) return fail(type_error(v, "a boolean"));
  return v.get<bool>();
}
template <class T>
Result<std::vector<T>> read_list(const nlohmann::json& v, Result<T> (*read)(const nlohmann::json&)) {
  if (!v.is_array()) return fail(type_error(v, "a sequence"));
  std::vector<T> out;
  for (const auto& e : v) out.push_back(TRY(read(e)));
  return out;
}

// Reads a record from an object (members in byte order of key, then the first
// missing field in declaration order) or from an array of exactly its fields.
using FieldReader = std::function<Result<void>(const nlohmann::json&)>;
Result<void> read_record(const nlohmann::json& v, std::string_view name,
                         const std::vector<std::pair<std::string, FieldReader>>& fields) {
  const std::string expected = "struct " + std::string(name);
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.items()) {  // nlohmann's object is byte-ordered
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].first != key) continue;
        TRY(fields[i].second(value));
        seen[i] = true;
      }
    }
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i]) return fail(AppError::json("missing field `" + fields[i].first + "`"));
    return {};
  }
  if (v.is_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= v.size())
        return fail(AppError::json("invalid length " + std::to_string(v.size()) + ", expected " + expected +
                                   " with " + std::to_string(fields.size()) + " elements"));
      TRY(fields[i].second(v[i]));
    }
    if (v.size() > fields.size())
      return fail(AppError::json("invalid length " + std::to_string(v.size()) +
                                 ", expected fewer elements in array"));
    return {};
  }
  return fail(type_error(v, expected));
}

}  // namespace

Result<CopiedFile> read_copied_file(const nlohmann::json& v) {
  CopiedFile r;
  TRY(read_record(v, "CopiedFile",
                  {{"from", [&](const nlohmann::json& x) -> Result<void> { r.from = TRY(read_string(x)); return {}; }},
                   {"to", [&](const nlohmann::json& x) -> Result<void> { r.to = TRY(read_string(x)); return {}; }}}));
  return r;
}

Result<NotCopied> read_not_copied(const nlohmann::json& v) {
  NotCopied r;
  TRY(read_record(
      v, "NotCopied",
      {{"from", [&](const nlohmann::json& x) -> Result<void> { r.from = TRY(read_string(x)); return {}; }},
       {"reason", [&](const nlohmann::json& x) -> Result<void> { r.reason = TRY(read_string(x)); return {}; }}}));
  return r;
}

Result<DropCopyReport> read_report(const nlohmann::json& v) {
  DropCopyReport r;
  TRY(read_record(
      v, "DropCopyReport",
      {{"folder", [&](const nlohmann::json& x) -> Result<void> { r.folder = TRY(read_string(x)); return {}; }},
       {"created", [&](const nlohmann::json& x) -> Result<void> { r.created = TRY(read_bool(x)); return {}; }},
       {"copied",
        [&](const nlohmann::json& x) -> Result<void> { r.copied = TRY(read_list(x, &read_copied_file)); return {}; }},
       {"skipped",
        [&](const nlohmann::json& x) -> Result<void> { r.skipped = TRY(read_list(x, &read_not_copied)); return {}; }},
       {"failed",
        [&](const nlohmann::json& x) -> Result<void> { r.failed = TRY(read_list(x, &read_not_copied)); return {}; }}}));
  return r;
}

}  // namespace tovra::drop_import
