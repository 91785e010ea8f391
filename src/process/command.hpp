// A child program to start: program, argument vector, environment changes and
// working folder. Arguments are passed as they are; no shell ever sees them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovra::process {

struct Command {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Applied in order over the parent's environment; nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::filesystem::path> cwd;

  Command() = default;
  explicit Command(std::filesystem::path program_path, std::vector<std::string> arguments = {})
      : program(std::move(program_path)), args(std::move(arguments)) {}

  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& set_env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Command& remove_env(std::string name) {
    env.emplace_back(std::move(name), std::nullopt);
    return *this;
  }
  // The value this command gives the variable, when it sets one.
  std::optional<std::string> env_value(const std::string& name) const;
};

// The name used for the program in messages: the last path component, or the
// whole program text when it has none.
std::string program_name(const std::filesystem::path& program);

}  // namespace tovra::process
