#include "ipc/registry.hpp"

#include <exception>

#include "json/write.hpp"

namespace tovra::ipc {

const json::Schema<NoArgs>& NoArgs::json_schema() {
  static const json::Schema<NoArgs> s("NoArgs", json::UnknownKeys::Skip, {});
  return s;
}

Result<void> check_args_text(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
  // The reader walks the text without building anything, so a deeper text
  // cannot exhaust the stack before it is refused.
  json::TextSource src(body, kArgsRefusedDepth);
  auto kind = src.peek();
  if (!kind) return fail(kind.error().to_app_error());
  auto skipped = src.skip();
  if (!skipped) {
    if (skipped.error().message == "recursion limit exceeded")
      return fail(AppError::invalid("command arguments are nested too deeply"));
    return fail(skipped.error().to_app_error());
  }
  if (auto end = src.finish(); !end) return fail(end.error().to_app_error());
  if (*kind != json::Kind::Object) return fail(AppError::invalid("command arguments must be a JSON object"));
  return {};
}

AppError invalid_arg(std::string_view command, std::string_view key, std::string_view message) {
  return AppError::invalid("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                           "`: " + std::string(message));
}

void Registry::insert(std::string name, Lane lane, Thunk thunk, std::vector<FieldInfo> args) {
  entries_.insert_or_assign(std::move(name), Entry{lane, std::move(thunk), std::move(args)});
}

std::optional<Lane> Registry::lane_of(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second.lane;
}

Result<std::string> Registry::call(std::string_view name, std::string_view body) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return fail(AppError::invalid("UNKNOWN_COMMAND: no IPC command " + tovra::quoted(name)));
  Context ctx{it->first};
  try {
    return it->second.thunk(ctx, body);
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string("command ") + tovra::quoted(name) + " failed: " + e.what()));
  } catch (...) {
    return fail(AppError::other(std::string("command ") + tovra::quoted(name) + " failed"));
  }
}

std::vector<CommandInfo> Registry::commands() const {
  std::vector<CommandInfo> out;
  for (const auto& [name, entry] : entries_) out.push_back({name, entry.lane, entry.args});
  return out;
}

std::string envelope_ok(std::string_view reply) {
  return "{\"ok\":true,\"value\":" + (reply.empty() ? std::string("null") : std::string(reply)) + "}";
}

std::string envelope_error(const AppError& error) {
  auto wire = WireError::from_ref(error);
  json::Writer w;
  w.begin_object();
  w.key("ok");
  w.boolean(false);
  w.key("error");
  w.begin_object();
  w.key("code");
  w.string(wire.code);
  w.key("message");
  w.string(wire.message);
  w.end_object();
  w.end_object();
  return w.take();
}

std::string envelope(const Result<std::string>& result) {
  return result ? envelope_ok(*result) : envelope_error(result.error());
}

std::string typescript(const Registry& registry) {
  auto commands = registry.commands();
  std::string out =
      "// The IPC commands the back-end registers: names, lanes and argument types.\n"
      "// Generated from the command registry; do not edit. Regenerate with\n"
      "//   build/tovra_commands_ts > ui/src/api/commands.gen.ts\n"
      "\n"
      "export type Lane = 'sync' | 'async';\n"
      "\n"
      "export interface CommandArgs {\n";
  for (const auto& c : commands) {
    out += "  " + c.name + ": ";
    if (c.args.empty()) {
      out += "Record<string, never>;\n";
      continue;
    }
    out += "{\n";
    for (const auto& f : c.args) out += "    " + f.key + (f.optional ? "?: " : ": ") + f.ts_type + ";\n";
    out += "  };\n";
  }
  out +=
      "}\n"
      "\n"
      "export type CommandName = keyof CommandArgs;\n"
      "\n"
      "export const COMMAND_LANES: { readonly [K in CommandName]: Lane } = {\n";
  for (const auto& c : commands) out += "  " + c.name + ": '" + (c.lane == Lane::Async ? "async" : "sync") + "',\n";
  out += "};\n";
  return out;
}

}  // namespace tovra::ipc
