// The IPC registry: every command the web front-end may call, by name, with
// the lane it runs on and a thunk that reads its arguments record from the
// request text, calls the command and writes its reply. Modules add their own
// commands (`src/<module>/commands.cpp`); `src/app/doors.cpp` lists them.
//
//   struct RenameArgs {
//     std::string project_id;
//     static const json::Schema<RenameArgs>& json_schema();  // "projectId", required
//   };
//   Result<Summary> rename_project(ipc::Context&, const RenameArgs&);
//   registry.add<RenameArgs>("rename_project", ipc::Lane::Sync, &rename_project);
//
// A reply is any type `src/json` writes (a record by its own writer, in
// declaration order), an ordered JSON object (members in insertion order), or
// nothing (`Result<void>` answers null).
//
// Arguments are read field by field in the record's declaration order; the
// first field that cannot be had ends the call with its text, and the command
// does not run. Those texts, and "Command <name> not found", reach the page as
// a plain JSON string; a command's own failure reaches it as the wire object.
#pragma once

#include <algorithm>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::ipc {

// Synchronous commands run one at a time on one lane; asynchronous ones run
// concurrently on a pool. Neither has a time-out: some calls last minutes.
enum class Lane { Sync, Async };

// What a command learns of its call besides its arguments.
struct Context {
  std::string_view command;
};

// A command that takes no arguments (every key given is ignored).
struct NoArgs {
  static const json::Schema<NoArgs>& json_schema();
};

// One argument field as the front-end's declarations describe it.
struct FieldInfo {
  std::string key;
  std::string ts_type;
  bool optional = false;
};

struct CommandInfo {
  std::string name;
  Lane lane = Lane::Sync;
  std::vector<FieldInfo> args;
};

// The failure of one call: the text of a refused name or argument (a JSON
// string on the wire), or the command's own error (its wire object).
class CallError {
 public:
  static CallError refusal(std::string text) { return CallError(std::move(text)); }
  static CallError command(AppError error) { return CallError(std::move(error)); }

  bool is_refusal() const { return std::holds_alternative<std::string>(what_); }
  // The refusal's text; empty for a command's error.
  const std::string& refusal_text() const;
  const AppError* command_error() const { return std::get_if<AppError>(&what_); }

  // The wire code of a command's error, "" for a refusal; the display text
  // either way (tests match both through these).
  const char* code() const;
  std::string display() const;

 private:
  explicit CallError(std::string text) : what_(std::move(text)) {}
  explicit CallError(AppError error) : what_(std::move(error)) {}
  std::variant<std::string, AppError> what_;
};

using CallResult = std::expected<std::string, CallError>;

// Command names are 6 to 30 bytes; any other length is refused unread.
inline constexpr std::size_t kMinNameBytes = 6;
inline constexpr std::size_t kMaxNameBytes = 30;

// The nesting the arguments text is refused at: the arguments object itself
// plus the 128 levels a value inside it (a whole project bundle, say) may use.
inline constexpr int kArgsRefusedDepth = 1 + 128 + 1;

// The arguments text of one call, checked before any field is read: an empty
// body is `{}`; the text must be one JSON value (JSON_ERROR) at most the
// arguments object plus 128 levels deep (INVALID). A value that is not an
// object has no members.
Result<void> check_args_text(std::string_view body);
// "invalid args `key` for command `name`: detail".
std::string invalid_arg(std::string_view command, std::string_view key, std::string_view detail);
// "command <name> missing required key <key>".
std::string missing_key(std::string_view command, std::string_view key);
// "Command <name> not found".
std::string not_found_text(std::string_view command);

// Reads one member's value from a reader placed on it.
using MemberReader = std::function<json::Decoded<void>(json::Source& source)>;

// The JSON text of each asked member of the arguments object, in the asked
// order; none for a member that is absent. Keys starting with `_` are internal
// and never found; a repeated key is refused naming it.
std::expected<std::vector<std::optional<std::string_view>>, CallError> member_texts(
    std::string_view command, std::string_view body, const std::vector<std::string_view>& keys);

// Reads one member from its text: an absent or null optional member is left
// unread (none); an absent required one is the missing-key refusal; a value
// the reader refuses is the invalid-args refusal with the reader's words.
std::optional<CallError> read_member(std::string_view command, std::string_view key, bool required,
                                     std::optional<std::string_view> text, const MemberReader& read);

// Reads `A` from the arguments text, field by field in declaration order.
template <json::Record A>
std::expected<A, CallError> read_args(std::string_view command, std::string_view body) {
  const auto& fields = A::json_schema().fields();
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  for (const auto& f : fields) keys.push_back(f.key);
  auto texts = member_texts(command, body, keys);
  if (!texts) return std::unexpected(std::move(texts.error()));
  A out = json::record_start<A>();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    auto refused = read_member(command, f.key, f.need == json::Need::Required, (*texts)[i],
                               [&](json::Source& s) { return f.read(s, out); });
    if (refused) return std::unexpected(std::move(*refused));
  }
  return out;
}

// The reply's JSON text.
template <class T>
std::string write_reply(const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) return json::compact(value);
  else if constexpr (std::is_same_v<T, json::Value>) return json::compact(value);
  else return json::to_compact(value);
}

template <class>
struct CommandSignature;
template <class Reply, class A>
struct CommandSignature<Result<Reply> (*)(Context&, const A&)> {
  using Args = A;
};

// One argument of a command whose arguments are declared without a record
// (the rows whose owner does not exist yet): its key, whether required, how
// its value is read, and its TypeScript type.
struct ArgSpec {
  std::string key;
  bool required = true;
  MemberReader read;
  std::string ts_type;
};

// An argument read as `T` and dropped: `arg<std::string>("projectId")`.
template <class T>
ArgSpec arg(std::string key, bool required = true) {
  return {std::move(key), required,
          [](json::Source& s) -> json::Decoded<void> {
            auto v = json::Codec<T>::read(s);
            if (!v) return std::unexpected(std::move(v.error()));
            return {};
          },
          json::TsType<T>::name()};
}

class Registry {
 public:
  // Adds a free function `Result<Reply> f(Context&, const A&)`:
  //   registry.add<&rename_project>("rename_project", Lane::Sync);
  template <auto F>
  void add(std::string name, Lane lane) {
    using A = typename CommandSignature<decltype(F)>::Args;
    add<A>(std::move(name), lane, [](Context& ctx, const A& args) { return F(ctx, args); });
  }

  // Adds a command. `f` is called as `f(Context&, const A&)` and returns
  // `Result<Reply>`. A name added twice is kept for `check_unique`.
  template <json::Record A, class F>
  void add(std::string name, Lane lane, F f) {
    Thunk thunk = [f = std::move(f)](Context& ctx, std::string_view body) -> CallResult {
      auto args = read_args<A>(ctx.command, body);
      if (!args) return std::unexpected(std::move(args.error()));
      using R = std::invoke_result_t<const F&, Context&, const A&>;
      using Reply = typename R::value_type;
      auto result = f(ctx, *args);
      if (!result) return std::unexpected(CallError::command(std::move(result.error())));
      if constexpr (std::is_void_v<Reply>) return std::string("null");
      else return write_reply(*result);
    };
    insert(std::move(name), lane, std::move(thunk), describe<A>());
  }

  // Adds a command whose arguments are listed one by one: each is read in
  // order exactly as a record's field would be, then `f(Context&)` runs.
  template <class F>
  void add_listed(std::string name, Lane lane, std::vector<ArgSpec> args, F f) {
    std::vector<FieldInfo> info;
    for (const auto& a : args) info.push_back({a.key, a.ts_type, !a.required});
    Thunk thunk = [args = std::move(args), f = std::move(f)](Context& ctx, std::string_view body) -> CallResult {
      std::vector<std::string_view> keys;
      for (const auto& a : args) keys.push_back(a.key);
      auto texts = member_texts(ctx.command, body, keys);
      if (!texts) return std::unexpected(std::move(texts.error()));
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (auto refused = read_member(ctx.command, args[i].key, args[i].required, (*texts)[i], args[i].read))
          return std::unexpected(std::move(*refused));
      }
      auto result = f(ctx);
      if (!result) return std::unexpected(CallError::command(std::move(result.error())));
      if constexpr (std::is_void_v<typename decltype(result)::value_type>) return std::string("null");
      else return write_reply(*result);
    };
    insert(std::move(name), lane, std::move(thunk), std::move(info));
  }

  // The lane of a command; none for a name that is not taken.
  std::optional<Lane> lane_of(std::string_view name) const;
  // Runs one call to the end: the reply's JSON text, or the refusal or the
  // command's failure. Never throws.
  CallResult call(std::string_view name, std::string_view body) const;
  // Every command, in name order.
  std::vector<CommandInfo> commands() const;
  // Fails naming every command that was added more than once.
  Result<void> check_unique() const;

 private:
  using Thunk = std::function<CallResult(Context&, std::string_view body)>;
  struct Entry {
    Lane lane;
    Thunk thunk;
    std::vector<FieldInfo> args;
  };

  template <json::Record A>
  static std::vector<FieldInfo> describe() {
    std::vector<FieldInfo> out;
    for (const auto& f : A::json_schema().fields())
      out.push_back({std::string(f.key), f.ts_type ? f.ts_type() : std::string("unknown"),
                     f.need != json::Need::Required});
    return out;
  }
  void insert(std::string name, Lane lane, Thunk thunk, std::vector<FieldInfo> args);
  const Entry* find(std::string_view name) const;

  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<std::string> repeated_;
};

// {"ok":true,"value":<reply>}, {"ok":false,"error":"<refusal text>"} and
// {"ok":false,"error":{"code":..,"message":..}}.
std::string envelope_ok(std::string_view reply);
std::string envelope_error(const AppError& error);
std::string envelope_refusal(std::string_view text);
std::string envelope(const CallResult& result);

// The front-end's declarations of every command: names, lanes and argument
// types, as `ui/src/api/commands.gen.ts` holds them.
std::string typescript(const Registry& registry);

}  // namespace tovra::ipc
