#include "ipc/args.hpp"

namespace tovra::ipc {
namespace {

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + tovra::quoted(value.get<std::string>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

const nlohmann::json* Args::lookup(std::string_view key) const {
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

AppError Args::missing(std::string_view key) const {
  return AppError::invalid("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                           "`: missing field `" + std::string(key) + "`");
}

AppError Args::wrong_type(std::string_view key, const nlohmann::json& value, std::string_view expected) const {
  return AppError::invalid("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                           "`: invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<std::string> Args::string(std::string_view key) const {
  const nlohmann::json* value = lookup(key);
  if (!value) return fail(missing(key));
  if (!value->is_string()) return fail(wrong_type(key, *value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const nlohmann::json* value = lookup(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(wrong_type(key, *value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<int64_t> Args::integer(std::string_view key) const {
  const nlohmann::json* value = lookup(key);
  if (!value) return fail(missing(key));
  // nlohmann counts unsigned numbers as integers too: check them first so a
  // value above the signed range is refused instead of wrapping.
  if (value->is_number_unsigned()) {
    auto u = value->get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
  } else if (value->is_number_integer()) {
    return value->get<int64_t>();
  }
  return fail(wrong_type(key, *value, "i64"));
}

Result<bool> Args::boolean(std::string_view key) const {
  const nlohmann::json* value = lookup(key);
  if (!value) return fail(missing(key));
  if (!value->is_boolean()) return fail(wrong_type(key, *value, "a boolean"));
  return value->get<bool>();
}

}  // namespace tovra::ipc
