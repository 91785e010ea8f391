#include "ipc/command_table.hpp"

#include <exception>

namespace tovra::ipc {
namespace {

// Text that came from outside may not be valid UTF-8; the answer must still be JSON.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Arguments deeper than this are refused before parsing: handlers and writers
// walk values recursively, and a page could otherwise exhaust the stack.
// The arguments object itself plus the 128 levels a value inside it (a whole
// project bundle, say) may use, as the text readers allow.
constexpr int kMaxDepth = 1 + 128;

bool too_deep(std::string_view body) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : body) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

JsonText JsonText::of(const nlohmann::ordered_json& value) { return {value.dump(-1, ' ', false, kReplace)}; }
JsonText JsonText::of(const nlohmann::json& value) { return {value.dump(-1, ' ', false, kReplace)}; }

void CommandTable::add(std::string name, Lane lane, Handler handler) {
  Command command{name, lane, std::move(handler)};
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

Result<nlohmann::json> parse_args(std::string_view body) {
  size_t start = body.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return nlohmann::json::object();
  if (too_deep(body)) return fail(AppError::invalid("command arguments are nested too deeply"));
  try {
    nlohmann::json args = nlohmann::json::parse(body);
    if (!args.is_object()) return fail(AppError::invalid("command arguments must be a JSON object"));
    return args;
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(e.what()));
  }
}

Result<JsonText> call(const CommandTable& table, std::string_view name, std::string_view body) {
  const Command* command = table.find(name);
  if (!command) return fail(AppError::invalid("UNKNOWN_COMMAND: no IPC command " + tovra::quoted(name)));
  auto args = parse_args(body);
  if (!args) return fail(args.error());
  try {
    return command->handler(*args);
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string("command ") + tovra::quoted(name) + " failed: " + e.what()));
  } catch (...) {
    return fail(AppError::other(std::string("command ") + tovra::quoted(name) + " failed"));
  }
}

std::string envelope_ok(const JsonText& value) {
  return "{\"ok\":true,\"value\":" + (value.text.empty() ? std::string("null") : value.text) + "}";
}

std::string envelope_error(const AppError& error) {
  nlohmann::ordered_json out;
  out["ok"] = false;
  out["error"] = WireError::from_ref(error).to_json();
  return out.dump(-1, ' ', false, kReplace);
}

std::string envelope(const Result<JsonText>& result) {
  return result ? envelope_ok(*result) : envelope_error(result.error());
}

}  // namespace tovra::ipc
