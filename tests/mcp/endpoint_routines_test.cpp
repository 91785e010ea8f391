// The endpoint's routines on their own: tool results and JSON-RPC errors,
// revision checks and announcements, the shared tool routines, the activity
// file, bug-report stamping, argument defaults, the session registry and the
// chat binding after a tool call.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../support/pc_fixture.hpp"
#include "../support/recording_sink.hpp"
#include "../support/result.hpp"
#include "../support/temp_dir.hpp"
#include "agent_chat/session.hpp"
#include "agent_chat/store/chat_binding.hpp"
#include "db/ai_jobs.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "mcp/activity.hpp"
#include "mcp/arg_defaults.hpp"
#include "mcp/bug_report/stamp.hpp"
#include "mcp/design_first/like_chat.hpp"
#include "mcp/results.hpp"
#include "mcp/revision.hpp"
#include "mcp/routines.hpp"
#include "mcp/rpc.hpp"

using tovra::test::IsErr;
using tovra::test::ok;

namespace tovra::mcp {
namespace {

namespace fs = std::filesystem;
namespace session = agent_chat::session;

json::Value J(const char* text) { return json::Value::parse(text); }

TEST(McpResults, SuccessResultMovesPicturesOutAndKeepsByteOrder) {
  struct Case {
    const char* tool;
    const char* value;
    const char* result;
  } cases[] = {
      {"t", R"({"a":1,"_reply_image_jpeg":"abc"})",
       R"({"content":[{"text":"{\"a\":1}","type":"text"},{"data":"abc","mimeType":"image/jpeg","type":"image"}],)"
       R"("isError":false,"structuredContent":{"a":1}})"},
      {"t", R"({"_reply_image2_jpeg":5,"_reply_image_jpeg":"x","b":2})",
       R"({"content":[{"text":"{\"b\":2}","type":"text"},{"data":"x","mimeType":"image/jpeg","type":"image"}],)"
       R"("isError":false,"structuredContent":{"b":2}})"},
      {"get_project_state", R"({"a":1})", R"({"content":[{"text":"{\"a\":1}","type":"text"}],"isError":false})"},
      {"get_job", R"({"a":1})", R"({"content":[{"text":"{\"a\":1}","type":"text"}],"isError":false})"},
      {"t", R"([1,2])", R"({"content":[{"text":"[1,2]","type":"text"}],"isError":false})"},
      {"t", R"("s")", R"({"content":[{"text":"\"s\"","type":"text"}],"isError":false})"},
      {"t", R"({"z":"ไทย","a":[]})",
       R"({"content":[{"text":"{\"a\":[],\"z\":\"ไทย\"}","type":"text"}],"isError":false,"structuredContent":{"a":[],"z":"ไทย"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::compact(success_result(c.tool, J(c.value))), c.result) << c.value;
  EXPECT_EQ(json::compact(jsonrpc_error(nullptr, -32700, "parse error")),
            R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(json::compact(error_result("no")), R"({"content":[{"text":"no","type":"text"}],"isError":true})");
}

class Revisions : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() / "footage" / "Tovra" / "project.sqlite3";
    tovra::test::make_project_db(path_, "p1");
    conn_ = ok(db::open_project(path_));
    ok(conn_.execute("UPDATE projects SET revision=5 WHERE id='p1'"));
  }
  tovra::test::TempDir dir_;
  fs::path path_;
  db::Connection conn_;
};

TEST_F(Revisions, CheckAndRequire) {
  const std::string ahead =
      "expected_revision 6 is AHEAD of the project's current revision 5: a number above the current revision is "
      "never valid (Tovra raises it only when it saves a change to the project, so never guess the next number). "
      "Nothing was changed. Retry with expected_revision 5";
  const std::string stale =
      "project changed: stale expected_revision 4 (sent); current revision 5. Re-read what changed, then retry "
      "with expected_revision 5";
  EXPECT_TRUE(check_revision(conn_, "p1", J(R"({"expected_revision":5})")));
  EXPECT_THAT(check_revision(conn_, "p1", J(R"({"expected_revision":6})")), IsErr("REVISION_CONFLICT", ahead));
  EXPECT_THAT(check_revision(conn_, "p1", J(R"({"expected_revision":4})")), IsErr("REVISION_CONFLICT", stale));
  for (const char* absent : {R"({"expected_revision":5.0})", R"({"expected_revision":"5"})", R"({})",
                             R"({"expected_revision":9223372036854775808})"})
    EXPECT_TRUE(check_revision(conn_, "gone", J(absent))) << absent;  // no database read at all
  EXPECT_THAT(check_revision(conn_, "gone", J(R"({"expected_revision":1})")), IsErr("NOT_FOUND", "project gone"));
  EXPECT_THAT(revision_ahead(6, 5), IsErr("REVISION_CONFLICT", ahead));
  EXPECT_TRUE(revision_ahead(5, 6));

  EXPECT_EQ(ok(require_revision(conn_, "p1", J(R"({"expected_revision":5})"), "")), 5);
  EXPECT_THAT(require_revision(conn_, "p1", J(R"({"expected_revision":"5"})"), " for push_dub_script"),
              IsErr("INVALID", "expected_revision is required for push_dub_script; current revision 5: pass "
                               "expected_revision 5"));
  EXPECT_THAT(require_revision(conn_, "gone", J("{}"), ""),
              IsErr("INVALID", "expected_revision is required; read the current revision with "
                               "get_project_state(project_id, view=revision)"));
  ok(conn_.execute("UPDATE projects SET revision=0 WHERE id='p1'"));
  EXPECT_THAT(check_revision(conn_, "p1", J(R"({"expected_revision":-1})")),
              IsErr("REVISION_CONFLICT", "project changed: stale expected_revision -1 (sent); current revision 0. "
                                         "Re-read what changed, then retry with expected_revision 0"));
}

TEST_F(Revisions, PlanInputsListFootageVideosInSheetOrder) {
  ok(conn_.execute("UPDATE projects SET footage_folder='/f' WHERE id='p1'"));
  ok(conn_.exec(
      "INSERT INTO contact_sheet_items (id, project_id, ordinal, source_kind, relative_path, media_kind, excluded) "
      "VALUES ('a','p1',2,'footage','b.mp4','video',1), ('b','p1',1,'footage','a.mp4','video',0), "
      "('c','p1',3,'footage','c.jpg','image',0), ('d','p1',4,'generated','d.mp4','video',0), "
      "('e','p1',5,'footage',NULL,'video',0)"));
  auto inputs = ok(plan_inputs(conn_, "p1"));
  EXPECT_EQ(inputs.footage_folder, "/f");
  EXPECT_EQ(inputs.items, (std::vector<bundle::footage_plan::SheetFile>{{"a.mp4", false}, {"b.mp4", true}}));
  EXPECT_EQ(ok(plan_inputs(conn_, "none")).footage_folder, "");
}

TEST_F(Revisions, AnnounceAndMissingRevisionThroughTheRegistry) {
  tovra::test::ControlFixture control(false);
  ok(control.conn.execute(
      "INSERT INTO project_registry (project_id, footage_folder, project_db_path, created_at_ms, updated_at_ms) "
      "VALUES ('p1',?1,?2,0,0)",
      (dir_.path() / "footage").string(), path_.string()));
  auto sink = std::make_shared<tovra::test::RecordingSink>();
  McpState state;
  state.control = std::make_shared<db::ControlDb>(std::move(control.conn));
  state.sink = sink;
  EXPECT_EQ(missing_revision_for(state, "p1", " for x").display(),
            "invalid: expected_revision is required for x; current revision 5: pass expected_revision 5");
  EXPECT_EQ(missing_revision_for(state, "other", "").display(),
            "invalid: expected_revision is required; read the current revision with get_project_state(project_id, "
            "view=revision)");
  announce(state, "p1", conn_);
  ok(conn_.execute("DELETE FROM projects WHERE id='p1'"));
  announce(state, "p1", conn_);
  EXPECT_EQ(sink->texts("project://changed"),
            (std::vector<std::string>{R"({"projectId":"p1","revision":5})", R"({"projectId":"p1","revision":0})"}));

  // A moved footage folder, and a project nobody registered.
  fs::rename(dir_.path() / "footage", dir_.path() / "moved");
  EXPECT_THAT(project_conn(state, "p1"),
              IsErr("INVALID", "project database missing at " + path_.string() + "; the footage folder may have moved"));
  EXPECT_THAT(project_conn(state, "nope"), IsErr("NOT_FOUND", "project nope"));
}

TEST(McpRoutines, SmallRoutinesAndTheirTexts) {
  for (const char* uri : {"/mcp?client=native_job", "/mcp?a=1&client=native_job"}) EXPECT_TRUE(is_native_job(uri));
  for (const char* uri : {"/mcp", "/mcp?client=Native_job", "/mcp?client=native_job2", "/mcp?client%3Dnative_job",
                          "/mcp?client=tovra_chat"})
    EXPECT_FALSE(is_native_job(uri)) << uri;

  EXPECT_THAT(arg_str(J(R"({"run_id":42})"), "run_id"),
              IsErr("INVALID", "missing 'run_id' (start_run returns it; get_run lists the active one)"));
  EXPECT_EQ(ok(arg_str(J(R"({"run_id":""})"), "run_id")), "");
  EXPECT_EQ(missing_arg("other"), "missing 'other'");
  EXPECT_EQ(missing_arg("project_id"), "missing 'project_id' (create_project or list_projects returns it)");
  EXPECT_EQ(clip_not_in_project("p", "c").display(),
            "invalid: Clip does not belong to project: clip_id c is not a clip of project p. A clip is made by "
            "push_concepts then select_concepts (or create_clip_revision from an existing clip); get_project_state "
            "lists this project's clips.");
  for (const char* name : {"push_", "push_storyboard", "set_scene_camera", "set_scene_masks", "set_scene_graphic"})
    EXPECT_TRUE(writes_content(name)) << name;
  for (const char* name : {"push", "set_scene_cameras", "get_project", "Push_x"}) EXPECT_FALSE(writes_content(name));
}

TEST(McpRoutines, SourceNotFoundTellsAiMadeVideosApart) {
  tovra::test::TempDir dir;
  fs::create_directories(dir.path() / "Tovra" / "ai-media");
  std::ofstream(dir.path() / "Tovra" / "ai-media" / "intro-take.mp4") << "x";
  const std::vector<AnalysedSource> sources = {{"a.mp4", "0123456789abcdef"}, {"b/c.mov", "fedcba9876543210"}};
  EXPECT_EQ(source_not_found(dir.path(), sources, " Intro "),
            "SOURCE_NOT_FOUND:  Intro  is a video in Tovra/ai-media (one you or Tovra made), not an analysed footage "
            "source of this project. AI-made videos have no evidence pages: look at them with get_render_frames "
            "(scene=N, or path) or preview_composition. Sources (file → hash): a.mp4 → 0123456789ab; b/c.mov → "
            "fedcba987654");
  EXPECT_EQ(source_not_found(dir.path() / "none", {}, "x"),
            "SOURCE_NOT_FOUND: x is not an analysed footage source of this project. AI-made videos have no evidence "
            "pages: look at them with get_render_frames (scene=N, or path) or preview_composition. Sources (file → "
            "hash): none analysed yet");
}

TEST(McpRoutines, FillMissingOrdinals) {
  auto [cues, note] = fill_missing_ordinals(J(R"([{"ordinal":1},{},{"ordinal":3},{"ordinal":0}])"), {2});
  EXPECT_EQ(cues, J(R"([{"ordinal":1},{"ordinal":4},{"ordinal":3},{"ordinal":5}])"));
  EXPECT_EQ(note, "2 of 4 cue(s) came without an ordinal, so Tovra numbered them in the order sent (skipping ordinals "
                  "{2} held by approved cues). Saved cues are listed in time order by get_subtitle_document; "
                  "mode:\"patch\" addresses a cue by that ordinal");
  auto [same, none] = fill_missing_ordinals(J(R"([{"ordinal":2}])"), {});
  EXPECT_EQ(same, J(R"([{"ordinal":2}])"));
  EXPECT_FALSE(none);
  auto [mixed, counted] = fill_missing_ordinals(J(R"([1.5,{"ordinal":-1}])"), {});
  EXPECT_EQ(mixed, J(R"([1.5,{"ordinal":2}])"));
  EXPECT_TRUE(counted->starts_with("2 of 2 cue(s) came without an ordinal, so Tovra numbered them in the order sent. "));
}

TEST(McpRoutines, PlanJobIds) {
  tovra::test::ControlFixture control(false);
  McpState state;
  state.control = std::make_shared<db::ControlDb>(std::move(control.conn));
  EXPECT_FALSE(ok(plan_job_ids(state, std::nullopt)));
  EXPECT_THAT(plan_job_ids(state, "missing"), IsErr("NOT_FOUND", "ai job missing"));
}

TEST(McpActivity, RecordsKnownAgentsAtMostEveryFiveSeconds) {
  tovra::test::TempDir dir;
  const fs::path file = dir.path() / "mcp-activity.json";
  {
    std::ofstream(file) << R"({"codex":1,"other":5})";
  }
  ActivityLog log(dir.path());
  log.note("claude", 10'000);
  EXPECT_EQ(read_activity(dir.path()), (std::map<std::string, int64_t>{{"claude", 10'000}, {"codex", 1}, {"other", 5}}));
  log.note("claude", 13'000);  // 3 s later: not written
  EXPECT_EQ(read_activity(dir.path())["claude"], 10'000);
  log.note("claude", 16'000);  // 6 s after the first
  EXPECT_EQ(read_activity(dir.path())["claude"], 16'000);
  log.note("other", 99'000);
  log.note("Claude", 99'000);
  EXPECT_EQ(read_activity(dir.path()).size(), 3u);
  // Only the file, never a temporary one left beside it.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u);

  tovra::test::TempDir broken;
  std::ofstream(broken.path() / "mcp-activity.json") << "not json";
  EXPECT_TRUE(read_activity(broken.path()).empty());
  ActivityLog fresh(broken.path());
  fresh.note("tovra", 7);
  EXPECT_EQ(read_activity(broken.path()), (std::map<std::string, int64_t>{{"tovra", 7}}));
  std::ofstream(broken.path() / "mcp-activity.json") << R"({"a":1.5})";
  EXPECT_TRUE(read_activity(broken.path()).empty());
}

// The file is replaced whole: a reader running beside the writer never finds
// it empty or cut short.
TEST(McpActivity, AReaderNeverSeesATornFile) {
  tovra::test::TempDir dir;
  ActivityLog log(dir.path());
  log.note("codex", 1);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::jthread reader([&] {
    while (!done) {
      if (read_activity(dir.path()).empty()) ++torn;
    }
  });
  for (int64_t i = 1; i <= 400; ++i) log.note(i % 2 ? "claude" : "tovra", i * 10'000);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(McpBugReport, StampsReportBugCallsAndRecordsInitialize) {
  json::Value body = J(R"([
    {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"cli","version":"9"}}},
    {"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"report_bug"}},
    {"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"report_bug","arguments":"text"}},
    {"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"other","arguments":{}}}
  ])");
  bug_report::stamp(body, std::string("stamp-agent"), std::nullopt, true);
  EXPECT_EQ(body[1]["params"]["arguments"],
            J(R"({"__tovra_detected":{"agent":"stamp-agent","client":null,"nativeJob":true}})"));
  EXPECT_EQ(body[2]["params"]["arguments"], "text");
  EXPECT_EQ(body[3]["params"]["arguments"], J("{}"));
  auto client = bug_report::client_for("stamp-agent");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->name, "cli");
  EXPECT_EQ(client->protocol_version, "2025-06-18");
}

TEST(McpSwitches, LikeChatOnlyForExactlyOne) {
  EXPECT_TRUE(design_first::like_chat_value(" 1\n"));
  for (auto v : {std::optional<std::string>(), std::optional<std::string>("true"), std::optional<std::string>("yes"),
                 std::optional<std::string>("11"), std::optional<std::string>("")})
    EXPECT_FALSE(design_first::like_chat_value(v));
}

TEST(McpArgDefaults, GetAssetEvidenceOnly) {
  struct Case {
    const char* message;
    const char* chat;
    const char* native;
  } cases[] = {
      {R"({"method":"tools/call","params":{"name":"get_asset_evidence"}})",
       R"({"method":"tools/call","params":{"arguments":{"include_phrases":true,"transcript_format":"compact"},"name":"get_asset_evidence"}})",
       R"({"method":"tools/call","params":{"arguments":{"transcript_format":"compact"},"name":"get_asset_evidence"}})"},
      {R"({"method":"tools/call","params":{"name":"get_asset_evidence","arguments":{"transcript_format":null,"include_phrases":false}}})",
       R"({"method":"tools/call","params":{"arguments":{"include_phrases":false,"transcript_format":null},"name":"get_asset_evidence"}})",
       R"({"method":"tools/call","params":{"arguments":{"include_phrases":false,"transcript_format":null},"name":"get_asset_evidence"}})"},
      {R"({"method":"tools/call","params":{"name":"get_asset_evidence","arguments":[1]}})",
       R"({"method":"tools/call","params":{"arguments":[1],"name":"get_asset_evidence"}})",
       R"({"method":"tools/call","params":{"arguments":[1],"name":"get_asset_evidence"}})"},
      {R"({"method":"tools/list","params":{"name":"get_asset_evidence"}})",
       R"({"method":"tools/list","params":{"name":"get_asset_evidence"}})",
       R"({"method":"tools/list","params":{"name":"get_asset_evidence"}})"},
  };
  for (const auto& c : cases) {
    json::Value chat = J(c.message), native = J(c.message);
    default_chat_args(chat);
    default_native_job_args(native);
    EXPECT_EQ(json::compact(chat), c.chat) << c.message;
    EXPECT_EQ(json::compact(native), c.native) << c.message;
  }
}

TEST(AgentSessions, MintLookupUpdateRevokeAndClose) {
  auto& registry = session::SessionRegistry::global();
  session::AgentSession chat{.chat_id = "reg-chat",
                             .project_id = std::nullopt,
                             .granted_folders = {},
                             .kind = session::ChatAgent{},
                             .model = "m",
                             .mcp_token_fingerprint = session::token_fingerprint("tok")};
  const std::string a = registry.mint(chat);
  const std::string b = registry.mint(chat);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 47u);
  EXPECT_TRUE(a.starts_with("kas_"));
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 4),
            std::string::npos);
  EXPECT_EQ(session::token_fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  registry.update_chat("reg-chat", std::string("p9"), {"/x"});
  EXPECT_EQ(registry.lookup(b)->project_id, "p9");
  EXPECT_EQ(registry.lookup(a)->granted_folders, std::vector<fs::path>{"/x"});

  session::AgentSession helper = chat;
  helper.chat_id = "reg-other";
  helper.kind = session::DelegateHelper{.parent_task_id = "t", .delegate_id = "d1", .run_id = {}, .build = true};
  const std::string h = registry.mint(helper);
  registry.close_delegate_session("d1");
  EXPECT_FALSE(registry.lookup(h));
  registry.revoke_chat("reg-chat");
  EXPECT_FALSE(registry.lookup(a));
  EXPECT_FALSE(registry.lookup(b));
}

TEST(ChatStore, TablesPresentAndRunOwnership) {
  tovra::test::ControlFixture control(false);
  EXPECT_TRUE(ok(agent_chat::store::tables_present(control.conn, {"agent_chats", "agent_tasks"})));
  EXPECT_FALSE(ok(agent_chat::store::tables_present(control.conn, {"agent_chats", "workflow_runs"})));
  ok(control.conn.execute(
      "INSERT INTO project_control (project_id, state, owner_kind, owner_id, updated_at_ms) "
      "VALUES ('p1','ai_owned','run','r1',0)"));
  EXPECT_TRUE(ok(agent_chat::store::run_owns_project(control.conn, "p1", "r1")));
  EXPECT_FALSE(ok(agent_chat::store::run_owns_project(control.conn, "p1", "r2")));
}

// A chat agent's successful call naming a run goes through the binding steps;
// a failure among them changes nothing in the reply.
TEST(ChatBinding, NeverChangesTheReply) {
  tovra::test::ControlFixture control(false);
  auto sink = std::make_shared<tovra::test::RecordingSink>();
  McpState state;
  state.control = std::make_shared<db::ControlDb>(std::move(control.conn));
  state.sink = sink;
  session::AgentSession chat{.chat_id = "bind-chat",
                             .project_id = std::nullopt,
                             .granted_folders = {},
                             .kind = session::ChatAgent{},
                             .model = "m",
                             .mcp_token_fingerprint = ""};
  const ToolCaller tool = [](const McpState&, const json::Value&, const std::optional<session::AgentSession>&) {
    return ToolOutcome(success_result("t", J(R"({"ok":true})")));
  };
  const json::Value message = J(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t","arguments":{"run_id":"r1"}}})");
  const json::Value expected = J(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"ok\":true}","type":"text"}],"isError":false,"structuredContent":{"ok":true}}})");
  // No workflow table: a quiet stop.
  EXPECT_EQ(dispatch_one(state, message, chat, false, &tool), expected);
  // A run record that is not JSON: the binding fails and the reply stands.
  ok(state.control->write([](db::Connection& c) -> Result<void> {
    // Bare tables without the record indexes, which would refuse text that is not JSON.
    TRY(c.exec("CREATE TABLE workflow_runs (id TEXT PRIMARY KEY, data TEXT NOT NULL);"
               "CREATE TABLE workflow_operations (run_id TEXT NOT NULL, data TEXT NOT NULL);"));
    TRY(c.execute("INSERT INTO workflow_runs (id, data) VALUES ('r1','{broken')"));
    return {};
  }));
  EXPECT_EQ(dispatch_one(state, message, chat, false, &tool), expected);
  // A run of this chat that holds the project gets as far as binding.
  ok(state.control->write([](db::Connection& c) -> Result<void> {
    TRY(c.execute(R"(UPDATE workflow_runs SET data='{"projectId":"p1","chatId":"bind-chat"}' WHERE id='r1')"));
    TRY(c.execute("INSERT INTO project_control (project_id, state, owner_kind, owner_id, updated_at_ms) "
                  "VALUES ('p1','ai_owned','run','r1',0)"));
    return {};
  }));
  EXPECT_EQ(dispatch_one(state, message, chat, false, &tool), expected);
  EXPECT_TRUE(sink->sent().empty());
}

}  // namespace
}  // namespace tovra::mcp
