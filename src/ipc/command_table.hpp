// The IPC command table: every command the web front-end may call, by name,
// with the lane it runs on and its handler, and the ok/error envelope that
// carries each answer back.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tovra::ipc {

// A command's answer as compact JSON text, so records can be written by their
// own writers (key order, number form) and passed through untouched.
struct JsonText {
  std::string text;
  static JsonText of(const nlohmann::ordered_json& value);
  static JsonText of(const nlohmann::json& value);
  static JsonText null() { return {"null"}; }
};

// Synchronous commands run one at a time on one lane; asynchronous ones run
// concurrently on a pool. Neither has a time-out: some calls last minutes.
enum class Lane { Sync, Async };

// Receives the arguments object (camelCase keys) of one call.
using Handler = std::function<Result<JsonText>(const nlohmann::json& args)>;

struct Command {
  std::string name;
  Lane lane = Lane::Sync;
  Handler handler;
};

class CommandTable {
 public:
  // Adds a command, or replaces the one of the same name.
  void add(std::string name, Lane lane, Handler handler);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Parses the request body into the arguments object: an empty body means no
// arguments; anything but a JSON object is refused.
Result<nlohmann::json> parse_args(std::string_view body);

// Runs one call to the end: unknown command, bad arguments, a failing or
// throwing handler all come back as the error. Never throws.
Result<JsonText> call(const CommandTable& table, std::string_view name, std::string_view body);

// {"ok":true,"value":<answer>} and {"ok":false,"error":{"code":..,"message":..}}.
std::string envelope_ok(const JsonText& value);
std::string envelope_error(const AppError& error);
std::string envelope(const Result<JsonText>& result);

}  // namespace tovra::ipc
