// The dispatcher on real temporary databases: rows in table order, the caller
// checks of each kind of caller, and the per-project write gate.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "../project_control/helpers.hpp"
#include "../support/temp_dir.hpp"
#include "dispatch_fixture.hpp"
#include "mcp/tool_dispatch.hpp"
#include "mcp/write_gate.hpp"

namespace tovra::test {
namespace {

using mcp::JsonRpcFailure;
using mcp::dispatch::Arm;
using mcp::dispatch::Call;

nlohmann::json finished(const nlohmann::json& value) {
  return {{"content", {{{"text", json::compact(value)}, {"type", "text"}}}},
          {"isError", false},
          {"structuredContent", value}};
}

// A direct row that answers with the arguments it was given.
void add_echo(mcp::dispatch::Registry& r, const std::string& name, int number = 30) {
  r.add_row({.number = number, .names = {name}, .arm = Arm::Pass, .result = [](Call& c) {
               return finished({{"args", c.args}});
             }});
}

std::optional<JsonRpcFailure> failure_of(const mcp::ToolOutcome& o) {
  if (const auto* f = std::get_if<JsonRpcFailure>(&o)) return *f;
  return std::nullopt;
}

TEST(McpDispatch, UnknownNamesAreJsonRpcErrors) {
  McpFixture f;
  for (const char* name : {"Handshake", "no_such_tool", "", "stage_handoff", "push_nope"}) {
    auto failure = failure_of(f.call(name, nlohmann::json::object()));
    ASSERT_TRUE(failure) << name;
    EXPECT_EQ(failure->code, -32602);
    EXPECT_EQ(failure->message, std::string("unknown tool: ") + name);
  }
  // No name at all is the empty name.
  auto failure = failure_of(f.call_params({{"arguments", nlohmann::json::object()}}));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "unknown tool: ");
}

TEST(McpDispatch, AnUnknownPushNeverClaimsTheProject) {
  McpFixture f;
  f.add_project("p1");
  add_run(f.control_rows, "r1", R"({"projectId":"p1"})");
  auto failure = failure_of(
      f.call("push_nope", {{"project_id", "p1"}, {"run_id", "r1"}, {"expected_revision", 0}}));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, -32602);
  EXPECT_EQ(f.control_rows.count("SELECT count(*) FROM project_control WHERE project_id='p1'"), 0);
}

TEST(McpDispatch, IdOfAnotherKindIsRefusedBeforeTheTool) {
  McpFixture f;
  f.add_project("p1");
  EXPECT_EQ(text_of(f.call("get_project", {{"project_id", "p1"}, {"job_id", "mj_12ab"}})),
            "ID_KIND_MISMATCH: job_id \"mj_12ab\" is a motion job id, not a job. Read it with get_motion_job "
            "(motion_job_id) or list_motion_jobs.");
  EXPECT_TRUE(is_error(f.call("get_project", {{"project_id", "p1"}, {"job_id", "mj_12ab"}})));
  EXPECT_EQ(text_of(f.call("get_project", {{"project_id", "p1"}, {"operation_id", "ch_x"}})),
            "ID_KIND_MISMATCH: operation_id \"ch_x\" is a chat id, not an operation. Read it with nothing: it names "
            "this chat, not a job or operation.");
  // Its own key passes; so does a value too short to be a prefixed id.
  EXPECT_FALSE(is_error(f.call("get_project", {{"project_id", "p1"}, {"motion_job_id", "mj_12ab"}})));
  EXPECT_FALSE(is_error(f.call("get_project", {{"project_id", "p1"}, {"job_id", "mj"}})));
}

TEST(McpDispatch, ChatAgentLimits) {
  McpFixture f;
  add_echo(*f.registry, "qa_ui", 60);
  add_echo(*f.registry, "review_storyboard", 60);
  add_echo(*f.registry, "get_job", 51);
  add_echo(*f.registry, "show_job", 30);
  const auto chat = chat_session();
  EXPECT_EQ(text_of(f.call("handshake", nlohmann::json::object(), chat)),
            "TOOL_NOT_AVAILABLE: handshake is not available in Tovra's chat.");
  EXPECT_EQ(text_of(f.call("qa_ui", nlohmann::json::object(), chat)),
            "TOOL_NOT_AVAILABLE: qa_ui is not available in Tovra's chat.");
  EXPECT_TRUE(text_of(f.call("review_storyboard", nlohmann::json::object(), chat))
                  .starts_with("STORYBOARD_APPROVAL_IS_USERS: Only the user's OK button"));
  // The same names from an outside client go on.
  EXPECT_FALSE(is_error(f.call("handshake", nlohmann::json::object())));
  EXPECT_FALSE(is_error(f.call("qa_ui", nlohmann::json::object())));

  // A job id that names no job is dropped for the chat, except for get_job.
  auto dropped = result_of(f.call("show_job", {{"job_id", "gone"}}, chat));
  EXPECT_EQ(dropped["structuredContent"]["args"], nlohmann::json::object());
  add_ai_job(f.control_rows, "j1", "p1");
  auto kept = result_of(f.call("show_job", {{"job_id", "j1"}}, chat));
  EXPECT_EQ(kept["structuredContent"]["args"]["job_id"], "j1");
  EXPECT_EQ(result_of(f.call("get_job", {{"job_id", "gone"}}, chat))["structuredContent"]["args"]["job_id"], "gone");
}

TEST(McpDispatch, StartRunIdentityIsReservedForTheChat) {
  McpFixture f;
  add_echo(*f.registry, "start_run", 67);  // ahead of the workflow tools' own row
  const std::string reserved =
      "AGENT_ID_RESERVED: \"tovra\" is Tovra's built-in AI and cannot be claimed by an external client. Omit agent_id "
      "or use claude/codex, and use approval_policy manual or delegated.";
  EXPECT_EQ(text_of(f.call("start_run", {{"agent_id", "tovra"}})), reserved);
  EXPECT_EQ(text_of(f.call("start_run", {{"approval_policy", "in_app"}})), reserved);
  EXPECT_FALSE(is_error(f.call("start_run", {{"agent_id", "Tovra"}})));
  EXPECT_FALSE(is_error(f.call("start_run", {{"agent_id", "tovra"}}, chat_session())));
}

TEST(McpDispatch, NativeJobsKeepToTheirToolsAndTheirJob) {
  McpFixture f;
  f.add_project("p1");
  add_ai_job(f.control_rows, "j1", "p1", "running");
  add_echo(*f.registry, "get_job", 51);
  add_echo(*f.registry, "web_search", 34);
  const auto native = native_session("j1");
  EXPECT_EQ(text_of(f.call("web_search", nlohmann::json::object(), native)),
            "TOOL_NOT_AVAILABLE: web_search is not available in this job.");
  const std::string other_job =
      "JOB_NOT_THIS_SESSION: this session belongs to another Tovra job; use the job_id you were given.";
  EXPECT_EQ(text_of(f.call("get_job", {{"job_id", "j2"}}, native)), other_job);
  EXPECT_EQ(text_of(f.call("get_job", {{"job_id", nullptr}}, native)), other_job);
  EXPECT_FALSE(is_error(f.call("get_job", {{"job_id", "j1"}}, native)));
  EXPECT_FALSE(is_error(f.call("get_project", {{"project_id", "p1"}}, native)));
  // A job that cannot be read is a JSON-RPC error.
  auto failure = failure_of(f.call("get_project", {{"project_id", "p1"}}, native_session("missing")));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, -32603);
}

TEST(McpDispatch, DelegateHelpersStayWithinTheirTask) {
  McpFixture f;
  add_echo(*f.registry, "write_file", 30);
  add_echo(*f.registry, "read_file", 30);
  add_echo(*f.registry, "run_command", 18);
  f.registry->add_row({.number = 1, .names = {"agent_attempt_admit"}, .arm = Arm::Pass, .result = [](Call&) {
                         return finished({{"admitted", true}});
                       }});
  f.control_rows.exec(
      "INSERT INTO agent_chats (id, scope, created_at_ms, updated_at_ms, active_task_id) VALUES ('ch1','global',1,1,'t1');"
      "INSERT INTO agent_tasks (id, chat_id, tier, provider_mode, budget, run_id, opened_at_ms) "
      "VALUES ('t1','ch1','standard','credits','{}','run9',1)");
  const auto reader = delegate_session("t1", false, "run9");
  EXPECT_EQ(text_of(f.call("write_file", nlohmann::json::object(), reader)),
            "invalid: DELEGATE_TOOL_NOT_AVAILABLE: write_file. A helper may only read and inspect; storyboard, audio, "
            "render, export and every other project change stay with the chat. Put what the chat should do in your "
            "summary.");
  EXPECT_FALSE(is_error(f.call("read_file", nlohmann::json::object(), reader)));
  const auto builder = delegate_session("t1", true, "run9");
  EXPECT_FALSE(is_error(f.call("write_file", nlohmann::json::object(), builder)));
  // Its commands run in the task's run, whatever it sent.
  auto command = result_of(f.call("run_command", {{"run_id", "other"}}, builder));
  EXPECT_EQ(command["structuredContent"]["args"]["run_id"], "run9");

  f.control_rows.exec("UPDATE agent_tasks SET closed_at_ms=2 WHERE id='t1'");
  EXPECT_EQ(text_of(f.call("read_file", nlohmann::json::object(), reader)),
            "invalid: DELEGATE_PARENT_TASK_CLOSED: the chat task that started this helper has ended. Stop and report "
            "what you have.");
  // The provider-attempt family is not limited.
  EXPECT_FALSE(is_error(f.call("agent_attempt_admit", nlohmann::json::object(), reader)));
}

TEST(McpDispatch, DelegateSessionsOpenAndClose) {
  McpFixture f;
  add_echo(*f.registry, "read_file", 30);
  f.registry->add_definition({mcp::dispatch::Section::Chat, 6, 0}, [] {
    return nlohmann::json{{"name", "read_file"}, {"description", "r"}, {"inputSchema", {{"type", "object"}}}};
  });
  f.registry->add_definition({mcp::dispatch::Section::Chat, 6, 1}, [] {
    return nlohmann::json{{"name", "write_file"}, {"description", "w"}, {"inputSchema", {{"type", "object"}}}};
  });
  const auto chat = chat_session("chat-open");
  EXPECT_EQ(text_of(f.call("open_delegate_session", nlohmann::json::object())),
            "invalid: TOOL_NOT_AVAILABLE: helpers belong to Tovra's own chat.");
  EXPECT_EQ(text_of(f.call("open_delegate_session", nlohmann::json::object(), chat)),
            "invalid: DELEGATE_TASK_REQUIRED: this chat has no open task.");
  f.control_rows.exec(
      "INSERT INTO agent_chats (id, scope, created_at_ms, updated_at_ms, active_task_id) "
      "VALUES ('chat-open','global',1,1,'t2');"
      "INSERT INTO agent_tasks (id, chat_id, tier, provider_mode, budget, opened_at_ms) "
      "VALUES ('t2','chat-open','standard','credits','{}',1)");
  EXPECT_EQ(text_of(f.call("open_delegate_session", {{"tools", "Build"}}, chat)),
            "invalid: DELEGATE_TOOLS: tools must be read or build, not Build.");
  EXPECT_TRUE(text_of(f.call("open_delegate_session", {{"tools", "build"}}, chat))
                  .starts_with("invalid: DELEGATE_RUN_REQUIRED: a build helper works in this task's run folder"));

  auto opened = result_of(f.call("open_delegate_session", {{"tools", 7}}, chat))["structuredContent"];
  EXPECT_EQ(opened["tools"], "read");
  EXPECT_EQ(opened["runId"], nullptr);
  EXPECT_TRUE(opened["delegateId"].get<std::string>().starts_with("dg_"));
  EXPECT_EQ(opened["delegateId"].get<std::string>().size(), 19u);
  std::vector<std::string> names;
  for (const auto& def : opened["delegation"]["tools"]) names.push_back(def["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"list_projects", "get_project", "list_tovra_skills", "read_tovra_skill",
                                             "get_tovra_runtime", "read_file"}));
  const std::string token = opened["delegation"]["token"];
  auto helper = agent_chat::session::SessionRegistry::global().lookup(token);
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->chat_id, "chat-open");
  // A helper cannot open helpers of its own.
  EXPECT_TRUE(text_of(f.call("open_delegate_session", nlohmann::json::object(), *helper))
                  .starts_with("invalid: DELEGATE_TOOL_NOT_AVAILABLE: open_delegate_session."));

  auto second = result_of(f.call("open_delegate_session", nlohmann::json::object(), chat))["structuredContent"];
  // An empty id closes nothing; one id closes that helper; none closes the rest.
  EXPECT_EQ(result_of(f.call("close_delegate_session", {{"delegate_id", ""}}, chat))["structuredContent"]["closed"], 0);
  EXPECT_EQ(result_of(f.call("close_delegate_session", {{"delegate_id", opened["delegateId"]}}, chat))
                ["structuredContent"]["closed"],
            1);
  EXPECT_FALSE(agent_chat::session::SessionRegistry::global().lookup(token));
  EXPECT_TRUE(agent_chat::session::SessionRegistry::global().lookup(second["delegation"]["token"].get<std::string>()));
  EXPECT_EQ(result_of(f.call("close_delegate_session", nlohmann::json::object(), chat_session("other-chat")))
                ["structuredContent"]["closed"],
            0);
  EXPECT_EQ(result_of(f.call("close_delegate_session", nlohmann::json::object(), chat))["structuredContent"]["closed"],
            1);
  add_ai_job(f.control_rows, "j", "p1", "running");
  EXPECT_EQ(text_of(f.call("close_delegate_session", nlohmann::json::object(), native_session("j"))),
            "TOOL_NOT_AVAILABLE: close_delegate_session is not available in this job.");
}

// A fake writing tool that records how many of its calls run at once per project.
struct OverlapProbe {
  std::mutex mu;
  std::map<std::string, int> running;
  std::map<std::string, int> most;

  void add_to(mcp::dispatch::Registry& r, const std::string& name) {
    r.add_row({.number = 66, .names = {name}, .arm = Arm::Finish, .value = [this](Call& c) -> Result<nlohmann::json> {
                 const std::string project = c.args.value("project_id", "");
                 {
                   std::lock_guard lock(mu);
                   most[project] = std::max(most[project], ++running[project]);
                 }
                 std::this_thread::sleep_for(std::chrono::milliseconds(60));
                 {
                   std::lock_guard lock(mu);
                   --running[project];
                 }
                 if (c.args.value("answer", "") == "array") return nlohmann::json::array({1});
                 if (c.args.value("answer", "") == "revision") return nlohmann::json{{"revision", 99}};
                 return nlohmann::json{{"ok", true}};
               }});
  }
};

TEST(McpWriteGate, WritesToOneProjectNeverOverlap) {
  McpFixture f;
  f.add_project("p1");
  add_run(f.control_rows, "r1", R"({"projectId":"p1"})");
  OverlapProbe probe;
  probe.add_to(*f.registry, "push_audio_recommendations");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (is_error(f.call("push_audio_recommendations", {{"project_id", "p1"}, {"run_id", "r1"}}))) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(probe.most["p1"], 1);
}

TEST(McpWriteGate, WritesToTwoProjectsRunTogether) {
  McpFixture f;
  f.add_project("p1");
  f.add_project("p2");
  add_run(f.control_rows, "r1", R"({"projectId":"p1"})");
  add_run(f.control_rows, "r2", R"({"projectId":"p2"})");
  // Each write waits until the other has started: were they serialised, the
  // first would give up waiting.
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> met{0};
  f.registry->add_row({.number = 66, .names = {"push_audio_recommendations"}, .arm = Arm::Finish,
                       .value = [&](Call&) -> Result<nlohmann::json> {
                         std::unique_lock lock(mu);
                         ++started;
                         cv.notify_all();
                         if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 2; })) ++met;
                         return nlohmann::json{{"ok", true}};
                       }});
  std::thread a([&] { f.call("push_audio_recommendations", {{"project_id", "p1"}, {"run_id", "r1"}}); });
  std::thread b([&] { f.call("push_audio_recommendations", {{"project_id", "p2"}, {"run_id", "r2"}}); });
  a.join();
  b.join();
  EXPECT_EQ(met, 2);
}

TEST(McpWriteGate, RevisionIsAddedToObjectReplies) {
  McpFixture f;
  f.add_project("p1");
  f.exec_project("p1", "UPDATE projects SET revision=7 WHERE id='p1'");
  add_run(f.control_rows, "r1", R"({"projectId":"p1"})");
  OverlapProbe probe;
  probe.add_to(*f.registry, "push_audio_recommendations");
  auto args = nlohmann::json{{"project_id", "p1"}, {"run_id", "r1"}};
  EXPECT_EQ(result_of(f.call("push_audio_recommendations", args))["structuredContent"],
            (nlohmann::json{{"ok", true}, {"revision", 7}}));
  args["answer"] = "revision";
  EXPECT_EQ(result_of(f.call("push_audio_recommendations", args))["structuredContent"]["revision"], 99);
  args["answer"] = "array";
  auto array_reply = result_of(f.call("push_audio_recommendations", args));
  EXPECT_FALSE(array_reply.contains("structuredContent"));
  EXPECT_EQ(array_reply["content"][0]["text"], "[1]");
}

TEST(McpWriteGate, WritingToolsNeedALiveOwner) {
  McpFixture f;
  f.add_project("p1");
  add_run(f.control_rows, "ended", R"({"projectId":"p1","endedAt":5})");
  add_run(f.control_rows, "elsewhere", R"({"projectId":"p2"})");
  add_ai_job(f.control_rows, "failed-job", "p1", "failed");
  OverlapProbe probe;
  probe.add_to(*f.registry, "push_audio_recommendations");
  const std::string prefix = "error: ";
  EXPECT_EQ(text_of(f.call("push_audio_recommendations", {{"project_id", "p1"}})),
            std::string("invalid: ") + mcp::write_gate::kControlRequired);
  EXPECT_EQ(text_of(f.call("push_audio_recommendations", {{"project_id", "p1"}, {"job_id", "failed-job"}})),
            std::string("invalid: ") + mcp::write_gate::kJobNotActive);
  for (const char* run : {"ended", "elsewhere", "never-started"})
    EXPECT_EQ(text_of(f.call("push_audio_recommendations", {{"project_id", "p1"}, {"run_id", run}})),
              std::string("invalid: ") + mcp::write_gate::kWorkflowNotActive)
        << run;
  EXPECT_EQ(text_of(f.call("push_audio_recommendations", nlohmann::json::object())),
            "invalid: missing 'project_id' (create_project or list_projects returns it)");
  // A running job of the project owns the write.
  add_ai_job(f.control_rows, "live-job", "p1", "running");
  EXPECT_FALSE(is_error(f.call("push_audio_recommendations", {{"project_id", "p1"}, {"job_id", "live-job"}})));
}

TEST(McpWriteGate, WithoutTheTableOfRunsNoRunIsActive) {
  McpFixture f;
  f.control_rows.exec("DROP TABLE workflow_runs");
  f.add_project("p1");
  OverlapProbe probe;
  probe.add_to(*f.registry, "push_audio_recommendations");
  EXPECT_EQ(text_of(f.call("push_audio_recommendations", {{"project_id", "p1"}, {"run_id", "r1"}})),
            std::string("invalid: ") + mcp::write_gate::kWorkflowNotActive);
}

TEST(McpWriteGate, ToolFailuresCarryErrorPrefixExceptTheConsentQuestion) {
  McpFixture f;
  const std::string consent =
      "CLOUD_CONSENT_REQUIRED: tell the user in chat that their audio will be sent to Tovra's cloud separator and how "
      "many Tovra credits it costs (cloud_credits_estimate), and call separate_dub_audio again with "
      "consent_quote:\"<their words>\" only if they agree.";
  for (const char* name : {"separate_dub_audio", "get_queue"})
    f.registry->add_row({.number = 68, .names = {name}, .arm = Arm::Finish, .value = [&](Call& c) -> Result<nlohmann::json> {
                           return fail(AppError::other(c.args.value("say", "")));
                         }});
  EXPECT_EQ(text_of(f.call("separate_dub_audio", {{"say", consent + " 12 credits"}})), consent + " 12 credits");
  EXPECT_EQ(text_of(f.call("separate_dub_audio", {{"say", "disk full"}})), "error: disk full");
  EXPECT_EQ(text_of(f.call("get_queue", {{"say", consent}})), "error: " + consent);
}

TEST(McpDispatch, ContentPushesInARunNameTheirRevision) {
  McpFixture f;
  f.add_project("p1");
  add_run(f.control_rows, "r1", R"({"projectId":"p1"})");
  OverlapProbe probe;
  probe.add_to(*f.registry, "push_storyboard");
  const auto chat = chat_session();
  for (const auto& bad : {nlohmann::json(12.0), nlohmann::json("5"), nlohmann::json(9223372036854775808ull)})
    EXPECT_EQ(text_of(f.call("push_storyboard", {{"project_id", "p1"}, {"run_id", "r1"}, {"expected_revision", bad}},
                             chat)),
              "invalid: expected_revision is required for external workflow content pushes; current revision 0: pass "
              "expected_revision 0")
        << bad;
  EXPECT_FALSE(is_error(
      f.call("push_storyboard", {{"project_id", "p1"}, {"run_id", "r1"}, {"expected_revision", -1}}, chat)));
}

TEST(McpDispatch, ReviewJobsOnlyRead) {
  McpFixture f;
  f.add_project("p1");
  add_ai_job(f.control_rows, "cuts", "p1", "running", "gen_storyboard");
  add_ai_job(f.control_rows, "subs", "p1", "running", "gen_storyboard");
  f.control_rows.exec("UPDATE ai_jobs SET kind='review_cuts' WHERE job_id='cuts'");
  f.control_rows.exec("UPDATE ai_jobs SET kind='review_subtitles' WHERE job_id='subs'");
  OverlapProbe probe;
  probe.add_to(*f.registry, "push_subtitle_cues");
  EXPECT_EQ(text_of(f.call("push_subtitle_cues", {{"project_id", "p1"}, {"job_id", "cuts"}})),
            "Cut review is read-only: use push_cut_review. Never replace the storyboard or subtitles.");
  EXPECT_EQ(text_of(f.call("push_subtitle_cues", {{"project_id", "p1"}, {"job_id", "subs"}})),
            "Review only: use push_subtitle_review; the user must accept before subtitles change.");
}

}  // namespace
}  // namespace tovra::test

namespace tovra::test {
namespace {

TEST(McpDispatch, CallerKeysAndTheMotionHelpersSkillList) {
  using namespace agent_chat::session;
  AgentSession s = chat_session("c");
  EXPECT_EQ(mcp::caller_key(std::nullopt, true), std::nullopt);
  EXPECT_EQ(mcp::caller_key(s, true), "c");
  s.kind = MotionHelper{"mj_1"};
  EXPECT_EQ(mcp::caller_key(s, true), "c:motion:mj_1");
  EXPECT_EQ(mcp::caller_key(s, false), "c");
  s.kind = DesignHelper{"gd_1"};
  EXPECT_EQ(mcp::caller_key(s, true), "c:graphics:gd_1");
  s.kind = DelegateHelper{"t", "dg_9", std::nullopt, false};
  EXPECT_EQ(mcp::caller_key(s, false), "c:dg_9");
  EXPECT_EQ(mcp::caller_key(s, true), "c:dg_9");

  // The skill list itself answers: the index ("rules") unless every rule was asked for.
  McpFixture f;
  write_file(f.control_rows.dir.path() / "resources" / "agent-skills" / "manifest.json", "{\"files\": {}}");
  s.kind = MotionHelper{"mj_1"};
  auto seen = [&](const nlohmann::json& args, const std::optional<AgentSession>& session) {
    auto value = result_of(f.call("list_tovra_skills", args, session))["structuredContent"];
    return nlohmann::json{{"instructions", value.contains("instructions")}, {"rules", value.contains("rules")}};
  };
  EXPECT_EQ(seen(nlohmann::json::object(), s), (nlohmann::json{{"instructions", false}, {"rules", true}}));
  EXPECT_EQ(seen({{"include_instructions", true}}, s), (nlohmann::json{{"instructions", true}, {"rules", false}}));
  EXPECT_EQ(seen(nlohmann::json::object(), chat_session()), (nlohmann::json{{"instructions", false}, {"rules", true}}));
}

}  // namespace
}  // namespace tovra::test
