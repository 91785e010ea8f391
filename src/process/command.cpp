#include "process/command.hpp"

namespace tovra::process {

std::optional<std::string> Command::env_value(const std::string& name) const {
  std::optional<std::string> value;
  bool touched = false;
  for (const auto& [key, v] : env) {
    if (key == name) {
      value = v;
      touched = true;
    }
  }
  if (touched) return value;
  return std::nullopt;
}

std::string program_name(const std::filesystem::path& program) {
  auto name = program.filename();
  if (name.empty()) return program.string();
  return name.string();
}

}  // namespace tovra::process
