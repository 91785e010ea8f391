// Workflow runs and their durable operations: the records in the control
// database, the lock token of the functions that expect the lock held, the
// services the workflow code runs against, and the small shared helpers.
//
// Lock order: push gate -> project gate -> control database -> project
// transaction. Functions that take a `const Locked&` run on the held control
// connection and never take the lock; the others take it themselves and must
// not be called with it held. Events are always sent after it is released.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/control_db.hpp"
#include "error.hpp"
#include "events.hpp"
#include "json/value.hpp"
#include "log.hpp"

namespace tovra::mcp::workflow {

inline constexpr log::Target kLogTarget = "tovra::mcp::workflow";

// What the workflow code runs against: the control database and the interface.
struct Host {
  db::SharedControl control;
  events::SharedSink sink;
  // Wakes the render queue worker after a job's cancel was requested; may be empty.
  std::function<void()> wake_queue;
};

// Proof that the caller holds the control-database lock: only `locked` makes one.
class Locked {
 public:
  db::Connection& conn() const { return conn_; }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  friend struct LockAccess;
  explicit Locked(db::Connection& conn) : conn_(conn) {}
  db::Connection& conn_;
};

struct LockAccess {
  static Locked make(db::Connection& conn) { return Locked(conn); }
};

// Runs `f(const Locked&)` with the control database held (no transaction).
template <class F>
decltype(auto) locked(db::ControlDb& control, F&& f) {
  return control.read([&](db::Connection& c) -> decltype(auto) {
    const Locked lock = LockAccess::make(c);
    return f(lock);
  });
}

// Milliseconds since the Unix epoch (0 before it).
int64_t now();

// Parses stored JSON text; a parse failure is the JSON error.
Result<json::Value> parse(std::string_view text);
// Compact JSON text with keys in sorted order, as every record is stored.
std::string text_of(const json::Value& v);
// A number as our writer's JSON text, for `json(?)` in SQL: never bound as a REAL.
std::string number_text(int64_t v);
std::string number_text(double v);

// The member `key` of an object when it is a text.
std::optional<std::string> text_member(const json::Value& v, std::string_view key);
// Whether the member `key` of an object is present and not null.
bool present(const json::Value& v, std::string_view key);
// Whether the member `key` of an object is the JSON value true.
bool is_true(const json::Value& v, std::string_view key);

// A project database opened read-only (never created), waiting for writers as
// project connections do.
Result<db::Connection> open_project_readonly(const std::string& path);

// Runs the table batch (every statement "IF NOT EXISTS").
Result<void> ensure_tables(const Locked& lock);

// The run record, after running the table batch.
Result<json::Value> run(const Locked& lock, std::string_view run_id);

// Tells the interface that runs changed: the chat ownership events, then
// "workflow://changed" with the snapshot. Takes the lock itself, twice.
void emit(const Host& host);

// Reads the chat-ownership events (one JSON value each) on the held connection;
// the chat store installs it. Without one there are none.
using OwnershipReader = std::function<Result<std::vector<json::Value>>(const Locked&)>;
void set_ownership_reader(OwnershipReader reader);

// The stage label of a workflow tool.
const char* stage(std::string_view tool);

// The first 16 hexadecimal digits of the SHA-256 of the value's compact text.
std::string digest(const json::Value& v);

// The render-queue job ids an operation's output names, in order, duplicates kept.
std::vector<std::string> output_job_ids(const json::Value& output);

}  // namespace tovra::mcp::workflow
