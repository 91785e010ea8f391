#include "ipc/registry.hpp"

#include <exception>

#include "json/write.hpp"

namespace tovra::ipc {

const json::Schema<NoArgs>& NoArgs::json_schema() {
  static const json::Schema<NoArgs> s("NoArgs", json::UnknownKeys::Skip, {});
  return s;
}

const std::string& CallError::refusal_text() const {
  static const std::string none;
  if (const auto* text = std::get_if<std::string>(&what_)) return *text;
  return none;
}

const char* CallError::code() const {
  if (const auto* e = command_error()) return e->code();
  return "";
}

std::string CallError::display() const {
  if (const auto* e = command_error()) return e->display();
  return refusal_text();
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
  return {};
}

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::expected<std::vector<std::optional<std::string_view>>, CallError> member_texts(
    std::string_view command, std::string_view body, const std::vector<std::string_view>& keys) {
  std::vector<std::optional<std::string_view>> out(keys.size());
  if (auto checked = check_args_text(body); !checked) return std::unexpected(CallError::command(checked.error()));
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return out;
  json::TextSource src(body, kArgsRefusedDepth);
  auto to_error = [](const json::DecodeError& e) { return CallError::command(e.to_app_error()); };
  // Any other value than an object has no members: every key is absent.
  auto kind = src.peek();
  if (!kind) return std::unexpected(to_error(kind.error()));
  if (*kind != json::Kind::Object) return out;
  if (auto begun = src.begin_object(); !begun) return std::unexpected(to_error(begun.error()));
  std::vector<std::string> other_keys;
  while (true) {
    auto key = src.next_key();
    if (!key) return std::unexpected(to_error(key.error()));
    if (!*key) break;
    const std::string& k = **key;
    const std::size_t start = src.offset();
    if (auto skipped = src.skip(); !skipped) return std::unexpected(to_error(skipped.error()));
    if (k.starts_with('_')) continue;
    auto it = std::find(keys.begin(), keys.end(), std::string_view(k));
    if (it == keys.end()) {
      if (std::find(other_keys.begin(), other_keys.end(), k) != other_keys.end())
        return std::unexpected(CallError::refusal(invalid_arg(command, k, "duplicate field `" + k + "`")));
      other_keys.push_back(k);
      continue;
    }
    auto& slot = out[static_cast<std::size_t>(it - keys.begin())];
    if (slot) return std::unexpected(CallError::refusal(invalid_arg(command, k, "duplicate field `" + k + "`")));
    slot = body.substr(start, src.offset() - start);
  }
  return out;
}

std::optional<CallError> read_member(std::string_view command, std::string_view key, bool required,
                                     std::optional<std::string_view> text, const MemberReader& read) {
  if (!text) {
    if (!required) return std::nullopt;
    return CallError::refusal(invalid_arg(command, key, missing_key(command, key)));
  }
  json::TextSource src(*text, kArgsRefusedDepth - 1);
  if (!required) {
    auto kind = src.peek();
    if (kind && *kind == json::Kind::Null) return std::nullopt;
  }
  if (auto read_ok = read(src); !read_ok)
    return CallError::refusal(invalid_arg(command, key, read_ok.error().message));
  return std::nullopt;
}

void Registry::insert(std::string name, Lane lane, Thunk thunk, std::vector<FieldInfo> args) {
  if (entries_.contains(name)) repeated_.push_back(name);
  entries_.insert_or_assign(std::move(name), Entry{lane, std::move(thunk), std::move(args)});
}

const Registry::Entry* Registry::find(std::string_view name) const {
  // A name of another length than any command's is refused without a lookup.
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes) return nullptr;
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<Lane> Registry::lane_of(std::string_view name) const {
  const Entry* entry = find(name);
  if (!entry) return std::nullopt;
  return entry->lane;
}

CallResult Registry::call(std::string_view name, std::string_view body) const {
  const Entry* entry = find(name);
  if (!entry) return std::unexpected(CallError::refusal(not_found_text(name)));
  Context ctx{name};
  try {
    return entry->thunk(ctx, body);
  } catch (const std::exception& e) {
    return std::unexpected(
        CallError::command(AppError::other(std::string("command ") + tovra::quoted(name) + " failed: " + e.what())));
  } catch (...) {
    return std::unexpected(CallError::command(AppError::other(std::string("command ") + tovra::quoted(name) + " failed")));
  }
}

std::vector<CommandInfo> Registry::commands() const {
  std::vector<CommandInfo> out;
  for (const auto& [name, entry] : entries_) out.push_back({name, entry.lane, entry.args});
  return out;
}

Result<void> Registry::check_unique() const {
  if (repeated_.empty()) return {};
  return fail(AppError::other("IPC commands registered more than once: " + tovra::quoted_list(repeated_)));
}

std::string envelope_ok(std::string_view reply) {
  // One allocation: a whole project bundle is megabytes.
  constexpr std::string_view head = "{\"ok\":true,\"value\":";
  std::string out;
  out.reserve(head.size() + std::max<std::size_t>(reply.size(), 4) + 1);
  out += head;
  out += reply.empty() ? std::string_view("null") : reply;
  out += '}';
  return out;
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

std::string envelope_refusal(std::string_view text) {
  json::Writer w;
  w.begin_object();
  w.key("ok");
  w.boolean(false);
  w.key("error");
  w.string(text);
  w.end_object();
  return w.take();
}

std::string envelope(const CallResult& result) {
  if (result) return envelope_ok(*result);
  if (const auto* e = result.error().command_error()) return envelope_error(*e);
  return envelope_refusal(result.error().refusal_text());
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
