// Typed reading of one command's arguments object, with the coded errors a
// caller sees when a key is missing or has the wrong type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tovra::ipc {

class Args {
 public:
  Args(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  Result<std::string> string(std::string_view key) const;
  // Absent or null reads as no value; any other non-string is refused.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<int64_t> integer(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;

 private:
  AppError missing(std::string_view key) const;
  AppError wrong_type(std::string_view key, const nlohmann::json& value, std::string_view expected) const;
  const nlohmann::json* lookup(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace tovra::ipc
