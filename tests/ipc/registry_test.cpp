#include "ipc/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/doors.hpp"
#include "support/build_paths.hpp"
#include "support/result.hpp"

namespace tovra::ipc {
namespace {

using test::IsErr;
using test::ok;

enum class Fit { Fill, Fit };

}  // namespace
}  // namespace tovra::ipc

namespace tovra::json {
template <>
struct EnumNames<ipc::Fit> {
  static constexpr std::array<std::string_view, 2> names{"fill", "fit"};
};
}  // namespace tovra::json

namespace tovra::ipc {
namespace {

struct RenameArgs {
  std::string project_id;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::int64_t count = 0;
  Fit fit = Fit::Fill;
  json::Any bundle;
  static const json::Schema<RenameArgs>& json_schema() {
    static const json::Schema<RenameArgs> s(
        "RenameArgs", json::UnknownKeys::Refuse,
        {json::field<&RenameArgs::project_id>("projectId", json::Need::Required),
         json::field<&RenameArgs::note>("note"), json::field<&RenameArgs::tags>("tags"),
         json::field<&RenameArgs::count>("count"), json::field<&RenameArgs::fit>("fit"),
         json::field<&RenameArgs::bundle>("bundle")});
    return s;
  }
};

// A reply record: written by its own writer, keys in declaration order.
struct Summary {
  std::string zeta;
  std::int64_t alpha = 0;
  static const json::Schema<Summary>& json_schema() {
    static const json::Schema<Summary> s(
        "Summary", json::UnknownKeys::Refuse,
        {json::field<&Summary::zeta>("zeta"), json::field<&Summary::alpha>("alpha")});
    return s;
  }
};

Result<Summary> describe_rename(Context& ctx, const RenameArgs& args) {
  return Summary{std::string(ctx.command) + ":" + args.project_id, args.count};
}

TEST(IpcRegistry, AFreeFunctionIsAddedWithItsArgumentsRecord) {
  Registry registry;
  registry.add<&describe_rename>("describe", Lane::Async);
  EXPECT_EQ(ok(registry.call("describe", R"({"projectId":"p","count":3})")), R"({"zeta":"describe:p","alpha":3})");
  EXPECT_EQ(registry.lane_of("describe"), Lane::Async);
  ASSERT_EQ(registry.commands().size(), 1u);
  EXPECT_EQ(registry.commands()[0].args.front().key, "projectId");
  EXPECT_FALSE(registry.commands()[0].args.front().optional);
  EXPECT_TRUE(registry.commands()[0].args.back().optional);
}

class IpcRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_.add<RenameArgs>("rename", Lane::Sync, [this](Context& ctx, const RenameArgs& a) -> Result<Summary> {
      seen_ = a;
      seen_command_ = std::string(ctx.command);
      return Summary{a.project_id, static_cast<std::int64_t>(a.tags.size())};
    });
    registry_.add<NoArgs>("count", Lane::Async, [this](Context&, const NoArgs&) -> Result<void> {
      ++runs_;
      return {};
    });
    registry_.add<NoArgs>("ordered", Lane::Sync, [](Context&, const NoArgs&) -> Result<nlohmann::ordered_json> {
      nlohmann::ordered_json out;
      out["b"] = 1;
      out["a"] = 0.5;
      out["text"] = "ข้อความ";
      return out;
    });
    registry_.add<NoArgs>("throws", Lane::Async,
                          [](Context&, const NoArgs&) -> Result<void> { throw std::runtime_error("boom"); });
    registry_.add<NoArgs>("fails", Lane::Sync,
                          [](Context&, const NoArgs&) -> Result<void> { return fail(AppError::not_found("clip c1")); });
  }

  std::string answer(std::string_view name, std::string_view body) { return envelope(registry_.call(name, body)); }

  Registry registry_;
  RenameArgs seen_;
  std::string seen_command_;
  int runs_ = 0;
};

std::string nested(int levels) {
  return std::string(R"({"projectId":"p","bundle":)") + std::string(static_cast<size_t>(levels), '[') +
         std::string(static_cast<size_t>(levels), ']') + "}";
}

TEST(IpcEnvelope, OkCarriesTheReplyTextUnchangedAndErrorsTheWireObject) {
  EXPECT_EQ(envelope_ok(R"({"b":1,"a":0.00001})"), R"({"ok":true,"value":{"b":1,"a":0.00001}})");
  EXPECT_EQ(envelope_ok("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope_error(AppError::other("plain")), R"({"ok":false,"error":{"code":"ERROR","message":"plain"}})");
  EXPECT_EQ(envelope_error(AppError::invalid("")), R"({"ok":false,"error":{"code":"INVALID","message":"invalid: "}})");
  EXPECT_EQ(envelope_error(AppError::other("quote \" and \xff")),
            "{\"ok\":false,\"error\":{\"code\":\"ERROR\",\"message\":\"quote \\\" and \xEF\xBF\xBD\"}}");
}

TEST_F(IpcRegistryTest, ReadsTheArgumentsRecordAndWritesTheReplyByItsWriter) {
  EXPECT_EQ(answer("rename", R"({"projectId":"p-1","tags":["a","b"],"fit":"fit","note":null})"),
            R"({"ok":true,"value":{"zeta":"p-1","alpha":2}})");
  EXPECT_EQ(seen_command_, "rename");
  EXPECT_EQ(seen_.fit, Fit::Fit);
  EXPECT_FALSE(seen_.note.has_value());
  EXPECT_EQ(answer("ordered", ""), R"({"ok":true,"value":{"b":1,"a":0.5,"text":"ข้อความ"}})");
  EXPECT_EQ(answer("count", ""), R"({"ok":true,"value":null})");
  EXPECT_EQ(answer("count", " {} "), R"({"ok":true,"value":null})");
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(registry_.lane_of("count"), Lane::Async);
  EXPECT_EQ(registry_.lane_of("rename"), Lane::Sync);
  EXPECT_EQ(registry_.lane_of("nothing"), std::nullopt);
}

TEST_F(IpcRegistryTest, UnknownAndInternalKeysAreLeftAsTheCommandsAcceptedThem) {
  // Unknown keys are ignored even where the record itself refuses them
  // elsewhere; keys starting with `_` are internal and never reach a field.
  ok(registry_.call("rename", R"({"projectId":"p","extra":{"deep":[1]},"_projectId":7,"_x":1,"_x":2})"));
  EXPECT_EQ(seen_.project_id, "p");
  EXPECT_EQ(ok(registry_.call("count", R"({"anything":[1,2,3]})")), "null");
}

TEST_F(IpcRegistryTest, CodedErrorsNameTheKeyAndTheCommand) {
  struct Case {
    const char* name;
    std::string body;
    const char* code;
    const char* message;
  } cases[] = {
      {"nothing", "{}", "INVALID", "invalid: UNKNOWN_COMMAND: no IPC command \"nothing\""},
      {"rename", R"({"projectId":"a","projectId":"b"})", "INVALID",
       "invalid: invalid args `projectId` for command `rename`: duplicate field `projectId`"},
      {"count", R"({"x":1,"x":2})", "INVALID", "invalid: invalid args `x` for command `count`: duplicate field `x`"},
      {"rename", "{}", "INVALID", "invalid: invalid args `projectId` for command `rename`: missing field `projectId`"},
      {"rename", R"({"project_id":"p"})", "INVALID",
       "invalid: invalid args `projectId` for command `rename`: missing field `projectId`"},
      {"rename", R"({"projectId":7})", "INVALID",
       "invalid: invalid args `projectId` for command `rename`: invalid type: integer `7`, expected a string"},
      {"rename", R"({"projectId":"p","tags":"a"})", "INVALID",
       "invalid: invalid args `tags` for command `rename`: invalid type: string \"a\", expected a sequence"},
      {"rename", R"({"projectId":"p","tags":[1]})", "INVALID",
       "invalid: invalid args `tags` for command `rename`: invalid type: integer `1`, expected a string"},
      {"rename", R"({"projectId":"p","count":1.5})", "INVALID",
       "invalid: invalid args `count` for command `rename`: invalid type: floating point `1.5`, expected i64"},
      {"rename", R"({"projectId":"p","fit":"zoom"})", "INVALID",
       "invalid: invalid args `fit` for command `rename`: unknown variant `zoom`, expected `fill` or `fit`"},
      {"rename", nested(129), "INVALID", "invalid: command arguments are nested too deeply"},
      {"count", "{\"a\":" + std::string(100000, '['), "INVALID", "invalid: command arguments are nested too deeply"},
      {"count", "[1]", "INVALID", "invalid: command arguments must be a JSON object"},
      {"count", "\"x\"", "INVALID", "invalid: command arguments must be a JSON object"},
      {"count", "{\"a\":", "JSON_ERROR", ""},
      {"count", "{} trailing", "JSON_ERROR", ""},
      {"rename", R"({"projectId":"p","tags":[1,]})", "JSON_ERROR", ""},
      {"throws", "{}", "ERROR", "command \"throws\" failed: boom"},
      {"fails", "{}", "NOT_FOUND", "not found: clip c1"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(registry_.call(c.name, c.body), IsErr(c.code, c.message)) << c.name << " " << c.body.substr(0, 80);
    if (*c.message) {
      auto error = registry_.call(c.name, c.body).error();
      EXPECT_EQ(error.display(), c.message) << c.body.substr(0, 80);
    }
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(IpcRegistryTest, TheArgumentsObjectMayHoldAValueOfTheReadersFullDepth) {
  ok(registry_.call("rename", nested(128)));
  EXPECT_EQ(seen_.project_id, "p");
  // Brackets inside a text are not nesting.
  ok(registry_.call("rename", R"({"projectId":")" + std::string(500, '[') + "\"}"));
}

TEST_F(IpcRegistryTest, ListsEveryCommandWithItsArgumentTypesForTheFrontEnd) {
  auto ts = typescript(registry_);
  EXPECT_THAT(ts, ::testing::HasSubstr("  rename: {\n    projectId: string;\n    note?: string | null;\n"
                                       "    tags?: string[];\n    count?: number;\n    fit?: 'fill' | 'fit';\n"
                                       "    bundle?: unknown;\n  };\n"));
  EXPECT_THAT(ts, ::testing::HasSubstr("  count: Record<string, never>;\n"));
  EXPECT_THAT(ts, ::testing::HasSubstr("  count: 'async',\n"));
  EXPECT_THAT(ts, ::testing::HasSubstr("  rename: 'sync',\n"));
}

// The front-end's declarations are generated from the application's registry
// and committed; they must say what the registry says.
TEST(GeneratedCommands, TheCommittedDeclarationsMatchTheRegistry) {
  Registry registry;
  app::register_ipc_commands(registry, {});
  const auto path = std::filesystem::path(test::source_dir()) / "ui/src/api/commands.gen.ts";
  std::ifstream in(path, std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), typescript(registry))
      << path << " differs from the command registry; regenerate it with\n"
      << "  build/tovra_commands_ts > ui/src/api/commands.gen.ts";
}

TEST(GeneratedCommands, EveryApplicationCommandIsRegisteredOnItsLane) {
  Registry registry;
  app::register_ipc_commands(registry, {});
  std::map<std::string, Lane> lanes;
  for (const auto& c : registry.commands()) lanes[c.name] = c.lane;
  EXPECT_EQ(lanes, (std::map<std::string, Lane>{{"ai_job", Lane::Sync},
                                                {"ai_jobs", Lane::Sync},
                                                {"app_update_state", Lane::Sync},
                                                {"copy_dropped_files", Lane::Async},
                                                {"download_speech_models", Lane::Async},
                                                {"edit_source_transcript", Lane::Sync},
                                                {"open_source_notice", Lane::Sync},
                                                {"project_control_ready", Lane::Sync},
                                                {"recovery_action", Lane::Async},
                                                {"recovery_tasks", Lane::Sync},
                                                {"retry_app_update", Lane::Async},
                                                {"source_evidence", Lane::Sync},
                                                {"speech_model_status", Lane::Async},
                                                {"tools_status", Lane::Sync}}));
}

}  // namespace
}  // namespace tovra::ipc
