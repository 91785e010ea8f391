// The steps of the tool-call road that call into other subsystems: the
// after-call hook timer and the hooks' order, the runs of a chat, the push
// guard's arguments, the run's work folder of get_tovra_runtime and the
// small deciders the chain reads (design-first callers, picture layer, reply
// data).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "../project_control/helpers.hpp"
#include "../support/temp_dir.hpp"
#include "dispatch_fixture.hpp"
#include "log.hpp"
#include "mcp/design_first/design_first.hpp"
#include "mcp/picture_layer/picture_layer.hpp"
#include "mcp/recipe_cards/recipe_cards.hpp"
#include "mcp/run_command_area.hpp"
#include "mcp/workflow_hooks.hpp"
#include "mcp/write_gate.hpp"

namespace tovra::test {
namespace {

namespace fs = std::filesystem;
using mcp::dispatch::Arm;
using mcp::dispatch::Call;
using Clock = std::chrono::steady_clock;

nlohmann::json finished(const nlohmann::json& value) {
  return {{"content", {{{"text", json::compact(value)}, {"type", "text"}}}},
          {"isError", false},
          {"structuredContent", value}};
}

void add_echo(mcp::dispatch::Registry& r, const std::string& name) {
  r.add_row({.number = 30, .names = {name}, .arm = Arm::Pass, .result = [](Call& c) {
               return finished({{"args", c.args}});
             }});
}

// The after-call hook lines written while it lives.
struct HookLines {
  std::mutex mu;
  std::vector<std::string> lines;
  HookLines() {
    log::set_observer([this](log::Level, const std::string& line) {
      if (line.find("after-call hook") == std::string::npos) return;
      std::lock_guard lock(mu);
      lines.push_back(line);
    });
  }
  ~HookLines() { log::set_observer({}); }
};

// A clock that moves on by `step` each time it is read.
mcp::chain::HookTimer::Clock stepping(std::chrono::milliseconds step) {
  auto now = std::make_shared<Clock::time_point>(Clock::now());
  return [now, step] { return *now += step; };
}

TEST(McpHooks, OnlyAHookOfMoreThan500MsIsLogged) {
  HookLines seen;
  mcp::chain::HookTimer exact("push_storyboard", stepping(std::chrono::milliseconds(500)));
  EXPECT_FALSE(exact.lap("look_pack"));
  mcp::chain::HookTimer slow("push_storyboard", stepping(std::chrono::milliseconds(501)));
  EXPECT_TRUE(slow.lap("look_pack"));
  ASSERT_EQ(seen.lines.size(), 1u);
  EXPECT_NE(seen.lines[0].find("tovra::mcp"), std::string::npos) << seen.lines[0];
  EXPECT_NE(seen.lines[0].find("tool push_storyboard: after-call hook look_pack 501 ms"), std::string::npos)
      << seen.lines[0];
}

// Which hooks run for which caller, in their order, seen through a clock that
// makes every hook slow.
TEST(McpHooks, AfterCallHooksRunInTheirOrderForTheirCallers) {
  McpFixture f;
  add_echo(*f.registry, "probe");
  f.options.clock = stepping(std::chrono::milliseconds(600));
  auto labels = [&](const std::optional<AgentSession>& session, nlohmann::json meta = nullptr) {
    HookLines seen;
    nlohmann::json params = {{"name", "probe"}, {"arguments", nlohmann::json::object()}};
    if (!meta.is_null()) params["_meta"] = meta;
    f.call_params(params, session);
    std::vector<std::string> out;
    for (const auto& line : seen.lines) {
      auto at = line.find("after-call hook ") + 16;
      out.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return out;
  };
  const std::vector<std::string> tail = {"layout_slots", "look_pack_head", "look_pack_outcomes"};
  std::vector<std::string> outside = {"recipe_cards", "look_pack"};
  outside.insert(outside.end(), tail.begin(), tail.end());
  EXPECT_EQ(labels(std::nullopt), outside);
  // The chat's own model call gets the recipe cards, look packs and design-first step.
  std::vector<std::string> model = {"recipe_cards", "look_pack", "design_first"};
  model.insert(model.end(), tail.begin(), tail.end());
  EXPECT_EQ(labels(chat_session(), {{"tovra_model_call", true}}), model);
  EXPECT_EQ(labels(chat_session()), tail);
  EXPECT_EQ(labels(delegate_session("t1", true)), tail);
  // An outside agent under a run also gets the external design-first step.
  {
    HookLines seen;
    f.call("probe", {{"run_id", "r1"}});
    ASSERT_EQ(seen.lines.size(), 6u);
    EXPECT_NE(seen.lines[2].find("design_first_external"), std::string::npos) << seen.lines[2];
  }
}

// The bullet runs of a failed reply go through the scene-warning merge; lines
// that nothing merges come back exactly as the tool wrote them.
TEST(McpHooks, FailedRepliesKeepTheirBulletLines) {
  McpFixture f;
  const std::string text = "scene checks failed:\n- scene 1: too dark\n- scene 2: too dark\nfix them\n- last\n";
  f.registry->add_row({.number = 30, .names = {"probe"}, .arm = Arm::Pass, .result = [&](Call&) {
                         return nlohmann::json{{"content", {{{"text", text}, {"type", "text"}}}}, {"isError", true}};
                       }});
  auto r = result_of(f.call("probe", nlohmann::json::object()));
  ASSERT_EQ(r["content"].size(), 1u);
  EXPECT_EQ(r["content"][0]["text"], text);
}

TEST(McpHooks, RunsOfAChatNewestFirst) {
  McpFixture f;
  f.control_rows.exec(R"(INSERT INTO workflow_runs (id, data) VALUES
    ('a1', '{"chatId":"ch1","startedAt":100}'),
    ('a2', '{"chatId":"ch1","startedAt":300}'),
    ('b1', '{"chatId":"ch2","startedAt":200}'),
    ('a3', '{"chatId":"ch1","startedAt":100}'),
    ('lone', '{"startedAt":50}'))");
  auto ids = [&](const char* run) { return ok(mcp::workflow::chat_run_ids(f.control_rows.conn, run)); };
  EXPECT_EQ(ids("a1"), (std::vector<std::string>{"a2", "a3", "a1"}));
  EXPECT_EQ(ids("b1"), (std::vector<std::string>{"b1"}));
  // A run of no chat, an unknown run, or runs that cannot be read: the run alone.
  EXPECT_EQ(ids("lone"), (std::vector<std::string>{"lone"}));
  EXPECT_EQ(ids("nope"), (std::vector<std::string>{"nope"}));
  f.control_rows.exec("DROP TABLE workflow_runs");
  EXPECT_EQ(ids("a1"), (std::vector<std::string>{"a1"}));
}

TEST(McpHooks, JobOwnedPushesGiveTheGuardAnEmptyObject) {
  McpFixture f;
  f.add_project("p1");
  f.add_project("p2");
  add_ai_job(f.control_rows, "gc", "p1", "running", "gen_concepts");
  add_ai_job(f.control_rows, "gs", "p1", "running", "gen_subtitles");
  const nlohmann::json own = {{"project_id", "p1"}, {"job_id", "gc"}};
  EXPECT_EQ(mcp::write_gate::guard_args(f.state, "push_concepts", own), nlohmann::json::object());
  EXPECT_EQ(mcp::write_gate::guard_args(f.state, "push_subtitle_cues", {{"project_id", "p1"}, {"job_id", "gs"}}),
            nlohmann::json::object());
  // A run, another project, another kind or an unknown job: the call's own arguments.
  const std::vector<std::pair<std::string, nlohmann::json>> kept = {
      {"push_concepts", {{"project_id", "p1"}, {"job_id", "gc"}, {"run_id", "r1"}}},
      {"push_concepts", {{"project_id", "p2"}, {"job_id", "gc"}}},
      {"push_storyboard", own},
      {"push_concepts", {{"project_id", "p1"}, {"job_id", "nope"}}},
      {"push_concepts", {{"job_id", "gc"}}}};
  for (const auto& [tool, args] : kept) EXPECT_EQ(mcp::write_gate::guard_args(f.state, tool, args), args) << args;
}

// A chat with its open task on run `run`, and a fake video runtime whose
// animation library get_tovra_runtime copies.
struct RuntimeFixture : McpFixture {
  fs::path footage = control_rows.dir.path() / "footage";
  RuntimeFixture() {
    const fs::path runtime = control_rows.dir.path() / "resources" / "video-runtime";
    fs::create_directories(runtime);
    std::ofstream(runtime / "manifest.json") << R"({"gsapPath":"gsap.min.js"})";
    std::ofstream(runtime / "gsap.min.js") << "/* gsap */";
    fs::create_directories(footage);
    control_rows.exec(
        "INSERT INTO agent_chats (id, scope, active_task_id, created_at_ms, updated_at_ms) VALUES "
        "('ch1','global','t1',1,1);"
        "INSERT INTO agent_tasks (id, chat_id, tier, provider_mode, budget, run_id, opened_at_ms) VALUES "
        "('t1','ch1','x','credits','{}','r1',1)");
    add_run("r1", R"({"chatId":"ch1","allowedRoots":[")" + footage.string() + R"("]})");
  }
  void add_run(const std::string& id, const std::string& data) {
    auto c = ok(db::open_control(control_rows.dir.path() / "control.sqlite3"));
    ok(c.execute("INSERT INTO workflow_runs (id, data) VALUES (?1, ?2)", id, data));
  }
  nlohmann::json runtime(const nlohmann::json& args, const std::optional<AgentSession>& session) {
    auto r = result_of(call("get_tovra_runtime", args, session));
    EXPECT_EQ(r["content"][0]["text"], json::compact(r["structuredContent"]));
    return r["structuredContent"];
  }
};

TEST(McpHooks, RuntimeCopiesTheAnimationLibraryIntoTheRunsWorkFolder) {
  RuntimeFixture f;
  const fs::path work = fs::canonical(f.footage) / "Tovra" / "work" / "r1";
  auto status = f.runtime({{"run_id", "r1"}}, chat_session("ch1"));
  EXPECT_EQ(status["gsap"], (work / "gsap.min.js").string());
  EXPECT_TRUE(status.contains("gsapNote"));
  EXPECT_TRUE(fs::is_directory(work / ".tovra" / "tmp"));
  // No run the call may use: the runtime's own copy, and no work folder.
  const fs::path own = f.control_rows.dir.path() / "resources" / "video-runtime" / "gsap.min.js";
  fs::remove_all(f.footage / "Tovra");
  for (const auto& [args, session] : std::vector<std::pair<nlohmann::json, std::optional<AgentSession>>>{
           {{{"run_id", "   "}}, chat_session("ch1")},   // blank: the chat's run, which is not tracked
           {{{"run_id", "r1"}}, chat_session("other")},  // another chat's run
           {{{"run_id", "r1"}}, std::nullopt},           // outside clients use their own files
       }) {
    auto s = f.runtime(args, session);
    EXPECT_EQ(s["gsap"], own.string()) << args;
    EXPECT_FALSE(s.contains("gsapNote"));
  }
  EXPECT_FALSE(fs::exists(f.footage / "Tovra"));
}

TEST(McpHooks, FileAreaRefusals) {
  RuntimeFixture f;
  f.add_run("ended", R"({"chatId":"ch1","endedAt":5,"allowedRoots":["/tmp"]})");
  f.add_run("../up", R"({"chatId":"ch1","allowedRoots":["/tmp"]})");
  f.control_rows.exec("UPDATE agent_tasks SET run_id=NULL");
  auto area = [&](const nlohmann::json& args, const std::optional<AgentSession>& session,
                  const std::string& tool = "read_file") {
    return mcp::run_command::file_area(f.state, args, session, tool);
  };
  EXPECT_THAT(area(nlohmann::json::object(), chat_session("ch1")),
              IsErr("INVALID", "missing 'run_id' (start_run returns it; get_run lists the active one)"));
  EXPECT_THAT(area({{"run_id", "r1"}}, chat_session("other")),
              IsErr("INVALID", "RUN_TASK_SCOPE: that run belongs to another chat."));
  EXPECT_THAT(area({{"run_id", "r1"}}, chat_session("ch1")),
              IsErr("INVALID", "RUN_TASK_SCOPE: this tool only works in this chat's current run. Use the run_id "
                               "start_run gave you in this task."));
  f.control_rows.exec("UPDATE agent_tasks SET run_id='ended'");
  EXPECT_THAT(area({{"run_id", "ended"}}, chat_session("ch1")),
              IsErr("INVALID", "WORKFLOW_CANCELLED: this run has ended; start a new run before running anything."));
  // A run id that is not one plain name never becomes a folder.
  f.control_rows.exec("UPDATE agent_tasks SET run_id='../up'");
  EXPECT_THAT(area({{"run_id", "../up"}}, chat_session("ch1")),
              IsErr("INVALID", "work folder name is not a plain name: ../up"));
  AgentSession motion = chat_session("ch1");
  motion.kind = agent_chat::session::MotionHelper{"mj_1"};
  EXPECT_THAT(area({{"run_id", "r1"}}, motion),
              IsErr("INVALID", "TOOL_NOT_AVAILABLE: read_file belongs to Tovra's own AI (its chat and native jobs). "
                               "An external client uses its own file tools."));
  EXPECT_THAT(area({{"run_id", "r1"}}, delegate_session("t1", false, "r1"), "write_file"),
              IsErr("INVALID", "TOOL_NOT_AVAILABLE: write_file is for a build helper (delegate with tools=build); a "
                               "read helper only reads."));
  EXPECT_THAT(area({{"run_id", "r1"}}, std::nullopt),
              IsErr("INVALID", "TOOL_NOT_AVAILABLE: read_file belongs to Tovra's own AI (its chat and native jobs). "
                               "An external client uses its own file tools."));
}

TEST(McpHooks, WhoGetsTheDesignFirstStep) {
  const nlohmann::json model = {{"_meta", {{"tovra_model_call", true}}}};
  EXPECT_TRUE(mcp::design_first::for_chat(chat_session(), model));
  EXPECT_FALSE(mcp::design_first::for_chat(chat_session(), {{"_meta", {{"tovra_model_call", "true"}}}}));
  EXPECT_FALSE(mcp::design_first::for_chat(chat_session(), nlohmann::json::object()));
  EXPECT_FALSE(mcp::design_first::for_chat(native_session("j1"), model));
  EXPECT_FALSE(mcp::design_first::for_chat(std::nullopt, model));
  EXPECT_TRUE(mcp::design_first::for_external(std::nullopt, {{"run_id", "r1"}}));
  EXPECT_TRUE(mcp::design_first::for_external(std::nullopt, {{"job_id", "j1"}}));
  EXPECT_FALSE(mcp::design_first::for_external(std::nullopt, {{"run_id", 5}}));
  EXPECT_FALSE(mcp::design_first::for_external(chat_session(), {{"run_id", "r1"}}));
  for (const char* on : {"1", " yes", "true\n"}) EXPECT_TRUE(picture_layer::on_from(std::string(on))) << on;
  for (const char* off : {"", "0", "TRUE", "on"}) EXPECT_FALSE(picture_layer::on_from(std::string(off))) << off;
  EXPECT_FALSE(picture_layer::on_from(std::nullopt));
}

TEST(McpHooks, ReplyDataIsTheStructuredContentOrTheFirstTextsObject) {
  using mcp::recipe_cards::reply_data;
  EXPECT_EQ(reply_data(finished({{"clip_id", "c1"}})), nlohmann::json({{"clip_id", "c1"}}));
  EXPECT_EQ(reply_data({{"content", {{{"type", "text"}, {"text", R"({"a":1})"}}}}}), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(reply_data({{"content", {{{"type", "text"}, {"text", "[1]"}}}}}), std::nullopt);
  EXPECT_EQ(reply_data({{"content", {{{"type", "text"}, {"text", "plain"}}}}}), std::nullopt);
  EXPECT_EQ(reply_data({{"content", nlohmann::json::array()}}), std::nullopt);
}

}  // namespace
}  // namespace tovra::test
