#include "ipc/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/doors.hpp"
#include "support/build_paths.hpp"
#include "support/result.hpp"
#include "call_matchers.hpp"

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
    registry_.add<NoArgs>("counter", Lane::Async, [this](Context&, const NoArgs&) -> Result<void> {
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
    registry_.add<NoArgs>("failing", Lane::Sync,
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
  EXPECT_EQ(envelope_refusal("Command x\"y not found"), R"({"ok":false,"error":"Command x\"y not found"})");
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
  EXPECT_EQ(answer("counter", ""), R"({"ok":true,"value":null})");
  EXPECT_EQ(answer("counter", " {} "), R"({"ok":true,"value":null})");
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(registry_.lane_of("counter"), Lane::Async);
  EXPECT_EQ(registry_.lane_of("rename"), Lane::Sync);
  EXPECT_EQ(registry_.lane_of("nothing"), std::nullopt);
}

TEST_F(IpcRegistryTest, UnknownAndInternalKeysAreLeftAsTheCommandsAcceptedThem) {
  // Unknown keys are ignored even where the record itself refuses them
  // elsewhere; keys starting with `_` are internal and never reach a field.
  ok(registry_.call("rename", R"({"projectId":"p","extra":{"deep":[1]},"_projectId":7,"_x":1,"_x":2})"));
  EXPECT_EQ(seen_.project_id, "p");
  EXPECT_EQ(ok(registry_.call("counter", R"({"anything":[1,2,3]})")), "null");
}

TEST_F(IpcRegistryTest, RefusalsAreTextsNamingTheKeyAndTheCommand) {
  // A name not taken and an argument that cannot be read are plain texts;
  // the command does not run.
  struct Case {
    const char* name;
    std::string body;
    const char* text;
  } refusals[] = {
      {"nothing", "{}", "Command nothing not found"},
      {"rename", R"({"projectId":"a","projectId":"b"})",
       "invalid args `projectId` for command `rename`: duplicate field `projectId`"},
      {"counter", R"({"x":1,"x":2})", "invalid args `x` for command `counter`: duplicate field `x`"},
      {"rename", "{}", "invalid args `projectId` for command `rename`: command rename missing required key projectId"},
      {"rename", R"({"project_id":"p"})",
       "invalid args `projectId` for command `rename`: command rename missing required key projectId"},
      {"rename", R"({"projectId":null})",
       "invalid args `projectId` for command `rename`: invalid type: null, expected a string"},
      {"rename", "[1]", "invalid args `projectId` for command `rename`: command rename missing required key projectId"},
      {"rename", R"({"projectId":7})",
       "invalid args `projectId` for command `rename`: invalid type: integer `7`, expected a string"},
      {"rename", R"({"projectId":"p","tags":"a"})",
       "invalid args `tags` for command `rename`: invalid type: string \"a\", expected a sequence"},
      {"rename", R"({"projectId":"p","tags":[1]})",
       "invalid args `tags` for command `rename`: invalid type: integer `1`, expected a string"},
      {"rename", R"({"projectId":"p","count":1.5})",
       "invalid args `count` for command `rename`: invalid type: floating point `1.5`, expected i64"},
      {"rename", R"({"projectId":"p","fit":"zoom"})",
       "invalid args `fit` for command `rename`: unknown variant `zoom`, expected `fill` or `fit`"},
      // Fields are read in declaration order, whatever order the keys come in.
      {"rename", R"({"count":"x","projectId":5})",
       "invalid args `projectId` for command `rename`: invalid type: integer `5`, expected a string"},
      {"rename", R"({"count":"x","projectId":"p","tags":9})",
       "invalid args `tags` for command `rename`: invalid type: integer `9`, expected a sequence"},
  };
  for (const auto& c : refusals)
    EXPECT_THAT(registry_.call(c.name, c.body), test::IsRefusal(c.text)) << c.name << " " << c.body.substr(0, 80);

  // A text that is not JSON is refused before any field is read, with the
  // reader's coded error.
  struct Coded {
    const char* name;
    std::string body;
    const char* code;
    const char* message;
  } coded[] = {
      {"rename", nested(129), "INVALID", "invalid: command arguments are nested too deeply"},
      {"counter", "{\"a\":" + std::string(100000, '['), "INVALID", "invalid: command arguments are nested too deeply"},
      {"counter", "{\"a\":", "JSON_ERROR", ""},
      {"counter", "{} trailing", "JSON_ERROR", ""},
      {"rename", R"({"projectId":"p","tags":[1,]})", "JSON_ERROR", ""},
      {"throws", "{}", "ERROR", "command \"throws\" failed: boom"},
      {"failing", "{}", "NOT_FOUND", "not found: clip c1"},
  };
  for (const auto& c : coded) {
    auto r = registry_.call(c.name, c.body);
    EXPECT_THAT(r, IsErr(c.code, c.message)) << c.name << " " << c.body.substr(0, 80);
    if (*c.message && !r) { EXPECT_EQ(r.error().display(), c.message) << c.body.substr(0, 80); }
  }
  EXPECT_EQ(runs_, 0);
  // Any value but an object has no members: a command without required keys runs.
  EXPECT_EQ(ok(registry_.call("counter", "[1]")), "null");
  EXPECT_EQ(ok(registry_.call("counter", "\"x\"")), "null");
  EXPECT_EQ(runs_, 2);
}

TEST_F(IpcRegistryTest, OptionalKeysAbsentOrNullAreNone) {
  seen_.note = "before";
  ok(registry_.call("rename", R"({"projectId":"p","note":null,"tags":null,"count":null})"));
  EXPECT_FALSE(seen_.note.has_value());
  EXPECT_TRUE(seen_.tags.empty());
  ok(registry_.call("rename", R"({"projectId":"p","note":"n"})"));
  EXPECT_EQ(seen_.note, "n");
}

TEST(IpcRegistryNames, TakesOnlyNamesOfSixToThirtyBytesExactly) {
  Registry registry;
  registry.add<NoArgs>("ai_job", Lane::Sync, [](Context&, const NoArgs&) -> Result<void> { return {}; });
  registry.add<NoArgs>(std::string(30, 'a'), Lane::Sync, [](Context&, const NoArgs&) -> Result<void> { return {}; });
  // Registered, but out of range: never taken.
  registry.add<NoArgs>("ai_jo", Lane::Sync, [](Context&, const NoArgs&) -> Result<void> { return {}; });
  registry.add<NoArgs>(std::string(31, 'a'), Lane::Sync, [](Context&, const NoArgs&) -> Result<void> { return {}; });
  EXPECT_EQ(ok(registry.call("ai_job", "{}")), "null");
  EXPECT_EQ(ok(registry.call(std::string(30, 'a'), "{}")), "null");
  for (std::string name : {std::string("ai_jo"), std::string(31, 'a'), std::string("AI_JOB"), std::string("ai_job "),
                           std::string("ai_jobx"), std::string()}) {
    EXPECT_THAT(registry.call(name, "{}"), test::IsRefusal("Command " + name + " not found")) << name;
    EXPECT_EQ(registry.lane_of(name), std::nullopt) << name;
  }
}

TEST(IpcRegistryNames, ANameRegisteredTwiceFailsTheCheck) {
  Registry registry;
  EXPECT_TRUE(registry.check_unique());
  registry.add<NoArgs>("ai_jobs", Lane::Sync, [](Context&, const NoArgs&) -> Result<void> { return {}; });
  registry.add<NoArgs>("ai_jobs", Lane::Async, [](Context&, const NoArgs&) -> Result<void> { return {}; });
  EXPECT_THAT(registry.check_unique(), IsErr("ERROR", "registered more than once: [\"ai_jobs\"]"));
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
  EXPECT_THAT(ts, ::testing::HasSubstr("  counter: Record<string, never>;\n"));
  EXPECT_THAT(ts, ::testing::HasSubstr("  counter: 'async',\n"));
  EXPECT_THAT(ts, ::testing::HasSubstr("  rename: 'sync',\n"));
}

// The front-end's declarations are generated from the application's registry
// and committed; they must say what the registry says.
TEST(GeneratedCommands, TheCommittedDeclarationsMatchTheRegistry) {
  Registry registry;
  ok(app::register_ipc_commands(registry, {}));
  const auto path = std::filesystem::path(test::source_dir()) / "ui/src/api/commands.gen.ts";
  std::ifstream in(path, std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), typescript(registry))
      << path << " differs from the command registry; regenerate it with\n"
      << "  build/tovra_commands_ts > ui/src/api/commands.gen.ts";
}

}  // namespace
}  // namespace tovra::ipc
