#include "ipc/command_table.hpp"

#include <gtest/gtest.h>

#include "ipc/app_commands.hpp"
#include "ipc/args.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::ipc {
namespace {

nlohmann::json answer(const CommandTable& table, std::string_view name, std::string_view body) {
  return nlohmann::json::parse(envelope(call(table, name, body)));
}

TEST(IpcEnvelope, OkCarriesTheAnswerTextUnchangedAndErrorsTheWireObject) {
  EXPECT_EQ(envelope_ok(JsonText{R"({"b":1,"a":0.00001})"}), R"({"ok":true,"value":{"b":1,"a":0.00001}})");
  EXPECT_EQ(envelope_ok(JsonText::null()), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope_error(AppError::other("plain")), R"({"ok":false,"error":{"code":"ERROR","message":"plain"}})");
  EXPECT_EQ(envelope_error(AppError::invalid("")), R"({"ok":false,"error":{"code":"INVALID","message":"invalid: "}})");
}

TEST(IpcDispatch, BodiesAndUnknownCommandsGetCodedErrors) {
  CommandTable table;
  int runs = 0;
  table.add("count", Lane::Sync, [&](const nlohmann::json&) -> Result<JsonText> {
    ++runs;
    return JsonText::null();
  });
  table.add("throws", Lane::Async, [](const nlohmann::json&) -> Result<JsonText> { throw std::runtime_error("boom"); });

  EXPECT_EQ(answer(table, "count", "")["ok"], true);  // no arguments
  EXPECT_EQ(answer(table, "count", " {} ")["ok"], true);
  struct Case {
    const char* name;
    const char* body;
    const char* code;
  } cases[] = {
      {"count", "[1]", "INVALID"},
      {"count", "\"x\"", "INVALID"},
      {"count", "{\"a\":", "JSON_ERROR"},
      {"count", "{} trailing", "JSON_ERROR"},
      {"missing", "{}", "INVALID"},
      {"throws", "{}", "ERROR"},
  };
  for (const auto& c : cases) {
    auto out = answer(table, c.name, c.body);
    EXPECT_EQ(out["ok"], false) << c.name << " " << c.body;
    EXPECT_EQ(out["error"]["code"], c.code) << c.name << " " << c.body;
  }
  std::string deep(100000, '[');
  EXPECT_EQ(answer(table, "count", "{\"a\":" + deep)["error"]["code"], "INVALID");
  EXPECT_EQ(answer(table, "count", R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})")["ok"], true);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(answer(table, "missing", "{}")["error"]["message"], "invalid: UNKNOWN_COMMAND: no IPC command \"missing\"");
}

TEST(IpcArgs, MissingAndMistypedKeysNameTheKeyAndCommand) {
  auto args = nlohmann::json::parse(R"({"jobId":7,"name":"x","none":null,"big":18446744073709551615,"n":-3,"flag":true})");
  Args a("ai_job", args);
  EXPECT_EQ(ok(a.string("name")), "x");
  EXPECT_EQ(a.string("jobId").error().display(),
            "invalid: invalid args `jobId` for command `ai_job`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(a.string("absent").error().display(),
            "invalid: invalid args `absent` for command `ai_job`: missing field `absent`");
  EXPECT_FALSE(ok(a.optional_string("none")).has_value());
  EXPECT_FALSE(ok(a.optional_string("absent")).has_value());
  EXPECT_FALSE(a.optional_string("jobId").has_value());
  EXPECT_EQ(ok(a.integer("n")), -3);
  EXPECT_FALSE(a.integer("big").has_value());  // above the signed range: refused, not wrapped
  EXPECT_FALSE(a.integer("name").has_value());
  EXPECT_TRUE(ok(a.boolean("flag")));
  EXPECT_FALSE(a.boolean("n").has_value());
}

TEST(AppCommands, DecodeCamelCaseArgumentsAndRunInjectedHandlers) {
  CommandTable table;
  std::string seen_job, seen_project;
  AppCommandHandlers handlers;
  handlers.app_update_state = [] {
    return Result<JsonText>(JsonText{R"({"phase":"idle","currentVersion":"0.4.0"})"});
  };
  handlers.ai_job = [&](const std::string& id) {
    seen_job = id;
    return Result<JsonText>(JsonText::null());
  };
  handlers.ai_jobs = [&](const std::string& id) {
    seen_project = id;
    return Result<JsonText>(JsonText{"[]"});
  };
  register_app_commands(table, std::move(handlers));

  for (const char* name :
       {"app_update_state", "retry_app_update", "tools_status", "open_source_notice", "ai_job", "ai_jobs"})
    EXPECT_NE(table.find(name), nullptr) << name;
  EXPECT_EQ(table.find("retry_app_update")->lane, Lane::Async);
  EXPECT_EQ(table.find("app_update_state")->lane, Lane::Sync);

  EXPECT_EQ(envelope(call(table, "app_update_state", "")), R"({"ok":true,"value":{"phase":"idle","currentVersion":"0.4.0"}})");
  EXPECT_EQ(answer(table, "ai_job", R"({"jobId":"j-1"})")["ok"], true);
  EXPECT_EQ(seen_job, "j-1");
  EXPECT_EQ(envelope(call(table, "ai_jobs", R"({"projectId":"p-9"})")), R"({"ok":true,"value":[]})");
  EXPECT_EQ(seen_project, "p-9");

  // snake_case is not the wire form: the key is missing.
  auto snake = answer(table, "ai_job", R"({"job_id":"j-1"})");
  EXPECT_EQ(snake["error"]["message"], "invalid: invalid args `jobId` for command `ai_job`: missing field `jobId`");
  // A command whose service is not built yet says so instead of pretending.
  auto later = answer(table, "tools_status", "{}");
  EXPECT_EQ(later["error"]["code"], "ERROR");
  EXPECT_NE(later["error"]["message"].get<std::string>().find("NOT_AVAILABLE"), std::string::npos);
}

}  // namespace
}  // namespace tovra::ipc

namespace tovra::ipc {
namespace {

TEST(IpcArgs, NestingBeyondTheReadersLimitIsRefusedBeforeParsing) {
  auto nested = [](int levels) {
    std::string inner(static_cast<size_t>(levels), '[');
    inner += std::string(static_cast<size_t>(levels), ']');
    return std::string(R"({"bundle":)") + inner + "}";
  };
  EXPECT_TRUE(parse_args(nested(128)).has_value());
  auto refused = parse_args(nested(129));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "invalid: command arguments are nested too deeply");
}

}  // namespace
}  // namespace tovra::ipc
