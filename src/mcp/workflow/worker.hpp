// Durable operations: each recorded operation runs on a thread of its own that
// nobody joins, and writes its own final record. Bodies of workflow tools are
// found in a registry that the tool modules fill.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// The body of one workflow tool: its JSON result or the shared error.
using Body = std::function<Result<json::Value>(const Host& host, const json::Value& arguments)>;
// Installs (or, with an empty body, removes) the body of `tool`.
void register_body(const std::string& tool, Body body);
// Runs the body of `tool`; a tool without a body is refused.
Result<json::Value> execute_with_session(const Host& host, const std::string& tool, const json::Value& arguments);

// Starts the worker of a recorded operation and returns at once. The arguments'
// `run_id` is a text. A thread that cannot start fails the operation at once.
void spawn_operation(const Host& host, const std::string& tool, json::Value arguments, const std::string& operation_id);

// The body runner: project control, cancellation, export guards, the job wait.
Result<json::Value> catch_worker(const Host& host, const std::string& tool, const std::string& run_id,
                                 const json::Value& arguments, const std::string& operation_id);

// The upper-case code at the start of a failure text ("invalid: " skipped), if any.
std::optional<std::string_view> leading_code(std::string_view text);

// Adds the project's revision to a successful result object; never fails.
void attach_project_revision(const Host& host, const json::Value& arguments, json::Value& result);

// The tools whose runs keep their exports in submission order.
bool is_export_tool(std::string_view tool);

// For tests: the thread start, replaceable so a refused thread can be shown.
using ThreadStarter = std::function<void(std::function<void()>)>;
void set_thread_starter(ThreadStarter starter);

}  // namespace tovra::mcp::workflow
