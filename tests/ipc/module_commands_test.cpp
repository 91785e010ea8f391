// The modules' own commands answer through the registry: arguments read from
// the request text, replies written in their records' key order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../recovery/recovery_rows.hpp"
#include "../support/recording_sink.hpp"
#include "../support/result.hpp"
#include "call_matchers.hpp"
#include "ai_jobs/commands.hpp"
#include "app_update/commands.hpp"
#include "app_update/updater.hpp"
#include "binaries/commands.hpp"
#include "drop_import/commands.hpp"
#include "ipc/registry.hpp"
#include "licensing/commands.hpp"
#include "project_control/commands.hpp"
#include "recovery/commands.hpp"

namespace tovra::ipc {
namespace {

using test::IsErr;
using test::ok;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ModuleCommands, AiJobReadersTakeCamelCaseKeysAndAnswerTheRows) {
  test::ControlFixture f;
  test::restarted_ai_job(f.conn, "j1", "p1", "c1");
  test::restarted_ai_job(f.conn, "j2", "p1", std::nullopt);
  auto control = std::make_shared<db::ControlDb>(std::move(f.conn));
  Registry registry;
  ai_jobs::register_commands(registry, control);

  auto job = ok(registry.call("ai_job", R"({"jobId":"j1"})"));
  EXPECT_THAT(job, StartsWith(R"({"jobId":"j1","projectId":"p1",)"));
  auto jobs = ok(registry.call("ai_jobs", R"({"projectId":"p1"})"));
  EXPECT_THAT(jobs, StartsWith(R"([{"jobId":)"));
  EXPECT_THAT(jobs, HasSubstr(R"("jobId":"j2")"));
  EXPECT_EQ(ok(registry.call("ai_jobs", R"({"projectId":"none"})")), "[]");
  EXPECT_THAT(registry.call("ai_job", R"({"jobId":"nope"})"), IsErr("NOT_FOUND", ""));
  // snake_case is not the wire form: the key is missing.
  EXPECT_THAT(registry.call("ai_job", R"({"job_id":"j1"})"),
              test::IsRefusal("invalid args `jobId` for command `ai_job`: command ai_job missing required key jobId"));
}

TEST(ModuleCommands, UpdateStateAndRetryAnswerTheStateInItsKeyOrder) {
  app_update::Config config;
  config.current_version = "0.1.0";
  config.qa_enabled = [] { return true; };  // a retry skips the step: no service is asked
  auto [updater, gate] = app_update::make(std::make_shared<test::RecordingSink>(), config);
  Registry registry;
  app_update::register_commands(registry, updater);
  const std::string idle = R"({"phase":"idle","currentVersion":"0.1.0","latestVersion":null,"downloaded":0,)"
                           R"("total":null,"error":null,"hint":null})";
  EXPECT_EQ(ok(registry.call("app_update_state", "")), idle);
  EXPECT_EQ(ok(registry.call("retry_app_update", "{}")), idle);
  EXPECT_EQ(registry.lane_of("retry_app_update"), Lane::Async);
}

TEST(ModuleCommands, RecoveryTasksAnswerTheArray) {
  test::ControlFixture f;
  test::interrupted_render(f.conn, "q1", "p1", "c1");
  db::ControlDb control(std::move(f.conn));
  Registry registry;
  recovery::register_commands(
      registry, [&]() -> db::ControlDb& { return control; },
      []() -> recovery::ActionHost { throw std::logic_error("no action expected"); });
  auto tasks = ok(registry.call("recovery_tasks", "{}"));
  EXPECT_THAT(tasks, StartsWith(R"([{")")) << tasks;
  EXPECT_THAT(tasks, HasSubstr(R"("operationId":"q1")"));
  EXPECT_THAT(registry.call("recovery_action", R"({"operationId":7})"),
              test::IsRefusal("invalid args `operationId` for command `recovery_action`: invalid type: integer `7`, "
                              "expected a string"));
  EXPECT_THAT(registry.call("recovery_action", R"({"operationId":"q1"})"),
              test::IsRefusal("invalid args `action` for command `recovery_action`: command recovery_action missing "
                              "required key action"));
  EXPECT_EQ(registry.lane_of("recovery_action"), Lane::Sync);
}

TEST(ModuleCommands, HelperStatusNoticeAndPrepareAnswer) {
  Registry registry;
  binaries::register_commands(registry);
  licensing::register_commands(registry);
  project_control::register_commands(registry);
  EXPECT_THAT(ok(registry.call("tools_status", "")), StartsWith("{"));
  EXPECT_THAT(ok(registry.call("open_source_notice", "{}")), StartsWith("{"));
  EXPECT_EQ(ok(registry.call("project_control_ready", R"({"requestId":"never-made"})")), "null");
  EXPECT_EQ(ok(registry.call("project_control_ready", R"({"requestId":"never-made","error":"busy"})")), "null");
  EXPECT_THAT(registry.call("project_control_ready", R"({"requestId":"r","error":5})"),
              test::IsRefusal("invalid args `error` for command `project_control_ready`: invalid type: integer `5`, "
                              "expected a string"));
}

TEST(ModuleCommands, DropCopyRefusesPathsThatAreNotAListOfTexts) {
  Registry registry;
  auto sink = std::make_shared<test::RecordingSink>();
  int lookups = 0;
  drop_import::register_commands(
      registry,
      [&](const std::string&) -> Result<std::optional<std::string>> {
        ++lookups;
        return std::optional<std::string>();
      },
      sink);
  EXPECT_THAT(registry.call("copy_dropped_files", R"({"paths":"x","date":"d"})"),
              test::IsRefusal("invalid args `paths` for command `copy_dropped_files`: invalid type: string \"x\", "
                              "expected a sequence"));
  EXPECT_THAT(registry.call("copy_dropped_files", R"({"paths":[1],"date":"d"})"),
              test::IsRefusal("invalid args `paths` for command `copy_dropped_files`: invalid type: integer `1`, "
                              "expected a string"));
  EXPECT_THAT(registry.call("copy_dropped_files", R"({"date":"d"})"),
              test::IsRefusal("invalid args `paths` for command `copy_dropped_files`: command copy_dropped_files "
                              "missing required key paths"));
  EXPECT_THAT(registry.call("copy_dropped_files", R"({"paths":[]})"),
              test::IsRefusal("invalid args `date` for command `copy_dropped_files`: command copy_dropped_files "
                              "missing required key date"));
  EXPECT_THAT(registry.call("copy_dropped_files", R"({"paths":[],"date":"d"})"),
              IsErr("INVALID", "ไม่มีไฟล์ให้คัดลอก"));
  EXPECT_THAT(registry.call("copy_dropped_files", R"({"paths":[],"projectId":"p9","date":"d"})"),
              IsErr("NOT_FOUND", "project p9"));
  EXPECT_EQ(lookups, 1);
}

}  // namespace
}  // namespace tovra::ipc
