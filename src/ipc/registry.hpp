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
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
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

// The nesting the arguments text is refused at: the arguments object itself
// plus the 128 levels a value inside it (a whole project bundle, say) may use.
inline constexpr int kArgsRefusedDepth = 1 + 128 + 1;

// The arguments object of one call, checked before any field is read: an
// empty body is `{}`; the text must be JSON (JSON_ERROR), an object
// (INVALID), and at most the arguments object plus 128 levels deep (INVALID).
Result<void> check_args_text(std::string_view body);
// The error of one argument: "invalid args `key` for command `name`: message".
AppError invalid_arg(std::string_view command, std::string_view key, std::string_view message);

// Reads `A` from the arguments object: keys starting with `_` are internal
// and stripped; other unknown keys are ignored; a repeated key, a missing
// required field and a wrong type are refused, naming the key and the command.
template <json::Record A>
Result<A> read_args(std::string_view command, std::string_view body) {
  TRY(check_args_text(body));
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) body = "{}";
  const auto& fields = A::json_schema().fields();
  json::TextSource src(body, kArgsRefusedDepth);
  A out = json::record_start<A>();
  std::vector<bool> seen(fields.size(), false);
  std::set<std::string, std::less<>> other_keys;
  auto bad = [&](std::string_view key, const json::DecodeError& e) { return invalid_arg(command, key, e.message); };
  if (auto begun = src.begin_object(); !begun) return fail(begun.error().to_app_error());
  while (true) {
    auto key = src.next_key();
    if (!key) return fail(key.error().to_app_error());
    if (!*key) break;
    const std::string& k = **key;
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.key == k; });
    if (it == fields.end() || k.starts_with('_')) {
      if (!k.starts_with('_') && !other_keys.insert(k).second)
        return fail(bad(k, src.error("duplicate field `" + k + "`")));
      if (auto skipped = src.skip(); !skipped) return fail(skipped.error().to_app_error());
      continue;
    }
    auto i = static_cast<std::size_t>(it - fields.begin());
    if (seen[i]) return fail(bad(k, src.error("duplicate field `" + k + "`")));
    seen[i] = true;
    if (auto read = it->read(src, out); !read) return fail(bad(k, read.error()));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].need == json::Need::Required && !seen[i])
      return fail(invalid_arg(command, fields[i].key, "missing field `" + std::string(fields[i].key) + "`"));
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

class Registry {
 public:
  // Adds a free function `Result<Reply> f(Context&, const A&)`:
  //   registry.add<&rename_project>("rename_project", Lane::Sync);
  template <auto F>
  void add(std::string name, Lane lane) {
    using A = typename CommandSignature<decltype(F)>::Args;
    add<A>(std::move(name), lane, [](Context& ctx, const A& args) { return F(ctx, args); });
  }

  // Adds a command, or replaces the one of the same name. `f` is called as
  // `f(Context&, const A&)` and returns `Result<Reply>`.
  template <json::Record A, class F>
  void add(std::string name, Lane lane, F f) {
    Thunk thunk = [f = std::move(f)](Context& ctx, std::string_view body) -> Result<std::string> {
      A args = TRY(read_args<A>(ctx.command, body));
      using R = std::invoke_result_t<const F&, Context&, const A&>;
      using Reply = typename R::value_type;
      if constexpr (std::is_void_v<Reply>) {
        TRY(f(ctx, args));
        return std::string("null");
      } else {
        Reply reply = TRY(f(ctx, args));
        return write_reply(reply);
      }
    };
    insert(std::move(name), lane, std::move(thunk), describe<A>());
  }

  // The lane of a command; none for an unknown name.
  std::optional<Lane> lane_of(std::string_view name) const;
  // Runs one call to the end and gives the reply's JSON text: an unknown
  // command, bad arguments, a failing or throwing command all come back as
  // the error. Never throws.
  Result<std::string> call(std::string_view name, std::string_view body) const;
  // Every command, in name order.
  std::vector<CommandInfo> commands() const;

 private:
  using Thunk = std::function<Result<std::string>(Context&, std::string_view body)>;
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

  std::map<std::string, Entry, std::less<>> entries_;
};

// {"ok":true,"value":<reply>} and {"ok":false,"error":{"code":..,"message":..}}.
std::string envelope_ok(std::string_view reply);
std::string envelope_error(const AppError& error);
std::string envelope(const Result<std::string>& result);

// The front-end's declarations of every command: names, lanes and argument
// types, as `ui/src/api/commands.gen.ts` holds them.
std::string typescript(const Registry& registry);

}  // namespace tovra::ipc
