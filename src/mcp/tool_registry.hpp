// The one thin table through which tools reach agents. Each tool module adds,
// from its own `tools.cpp`, its definitions (with their places in the toolsets)
// and its dispatch rows (row number, arm, handler). The dispatcher, the
// tool-call chain and the toolsets only walk what was added: a tool that no
// module added is unknown and never listed. Building the table needs no running
// application, so the stdio bridge lists tools in its own process.
//
//   // src/mcp/notes/tools.cpp
//   void register_tools(dispatch::Registry& r) {
//     r.add_definition({dispatch::Section::Chat, 9, 0}, save_note_definition);
//     r.add_row({.number = 32, .handles = handles, .arm = dispatch::Arm::Pass,
//                .result = [](dispatch::Call& c) { return call(c.state, c.name, c.args, c.session); }});
//   }
//
// and one line in `src/app/tool_doors.cpp` calls it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent_chat/session.hpp"
#include "error.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"

namespace tovra::mcp {

// A JSON-RPC error produced by the tool-call chain (for example -32602 for an
// unknown tool).
struct JsonRpcFailure {
  int64_t code = 0;
  std::string message;
};

// A finished tool result object (`content`, `isError`, optional
// `structuredContent`) or a JSON-RPC failure.
using ToolOutcome = std::variant<json::Value, JsonRpcFailure>;

}  // namespace tovra::mcp

namespace tovra::mcp::dispatch {

using Session = std::optional<agent_chat::session::AgentSession>;

// What a tool leaves beside its reply during one call. It travels with the call
// (never in a thread-local), so concurrent calls never see each other's notes.
struct CallNotes {
  std::vector<std::string> path_notes;   // reported under "pathNote"
  std::vector<std::string> asset_notes;  // reported under "assetNote"
};

class Registry;

// One call as a handler sees it: the arguments after the caller checks.
struct Call {
  const Registry& registry;
  const McpState& state;
  const std::string& name;
  json::Value& args;
  const Session& session;
  CallNotes& notes;
};

// How a row's handler answers:
//   Pass   - returns the finished tool result, passed on unchanged;
//   Wrap   - returns a value (passed on unchanged) or an error (an error result
//            with the error's text);
//   Finish - goes through the write gate (writing tools) and the result
//            finishing; returns a value or an error;
//   Own    - a body of the dispatcher's own that builds its result itself.
enum class Arm { Pass, Wrap, Finish, Own };

using ResultHandler = std::function<json::Value(Call&)>;
using ValueHandler = std::function<Result<json::Value>(Call&)>;

// Rows 1 to 3 are the provider-attempt family and the delegate tools, 4 and 5
// the helper tool sets, 6 to 50 the direct arms, 51 and later the shared tail
// behind the write gate. Rows are walked in number order.
inline constexpr int kFirstDirectRow = 6;
inline constexpr int kFirstTailRow = 51;

struct Row {
  int number = 0;
  // The names the row answers; or, when `handles` is set, the names it accepts.
  std::vector<std::string> names{};
  std::function<bool(std::string_view name)> handles{};
  // The callers the row serves (empty: every caller). A caller it does not
  // serve falls through to later rows, and in the end to the unknown tool.
  std::function<bool(const Session&)> serves{};
  Arm arm = Arm::Pass;
  ResultHandler result{};  // Pass and Own
  ValueHandler value{};    // Wrap and Finish

  bool takes(std::string_view name, const Session& session) const;
};

// Which list a definition joins, and where.
enum class Section {
  Ordinary,       // the ordinary toolset, by source number 1..32
  Chat,           // appended to the chat toolset, by source number 1..14
  ExternalImage,  // the outside clients' variant of the image tool
  LastTool,       // the tool that closes the chat and outside-client toolsets
  MotionHelper,   // the motion helper's toolset
  DesignHelper,   // the design helper's toolset
};

struct Place {
  Section section = Section::Ordinary;
  int source = 0;  // the row of the toolset's table
  int index = 0;   // order within the source
};

// A guard that may answer a call before routing (the helper sessions' guards):
// nothing lets the call go on; a value is the result unchanged; an error is an
// error result with its text.
using Guard = std::function<std::optional<Result<json::Value>>(const Session&, const std::string& name,
                                                               const json::Value& args)>;

class Registry {
 public:
  // `when` (optional) is asked at every build: false leaves the definition out.
  void add_definition(Place place, std::function<json::Value()> build, std::function<bool()> when = {});
  void add_row(Row row);
  void add_guard(Guard guard);

  // The definitions of a section in source, index and insertion order.
  json::Value definitions(Section section) const;
  // The first row, in number order within [first, last], that takes the name.
  const Row* find(std::string_view name, const Session& session, int first, int last) const;
  // Whether any row names the tool, for any caller.
  bool knows(std::string_view name) const;
  const std::vector<Guard>& guards() const { return guards_; }

 private:
  struct Entry {
    Place place;
    size_t order = 0;
    std::function<json::Value()> build;
    std::function<bool()> when;
  };
  std::vector<Entry> entries_;
  std::vector<Row> rows_;  // kept sorted by number, stable
  std::vector<Guard> guards_;
};

// The process's table: installed once at start-up from the list of doors (and
// by tests); an empty table until then.
void install(std::shared_ptr<const Registry> registry);
std::shared_ptr<const Registry> installed();

}  // namespace tovra::mcp::dispatch
