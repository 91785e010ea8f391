// The tool-call chain around the dispatcher: argument repairs, their notes and
// the order in which notes reach a reply, and the wait for a card redraft.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../project_control/helpers.hpp"
#include "dispatch_fixture.hpp"
#include "log.hpp"
#include "mcp/draft_fill/pending.hpp"
#include "mcp/id_prefix/id_prefix.hpp"
#include "mcp/recut/recut.hpp"

namespace tovra::test {
namespace {

using mcp::dispatch::Arm;
using mcp::dispatch::Call;

nlohmann::json finished(const nlohmann::json& value, bool error = false) {
  nlohmann::json r = {{"content", {{{"text", json::compact(value)}, {"type", "text"}}}}, {"isError", error}};
  if (!error) r["structuredContent"] = value;
  return r;
}

// A row that answers with its arguments, after leaving the notes it was asked to.
void add_echo(mcp::dispatch::Registry& r, const std::string& name, int number = 30) {
  r.add_row({.number = number, .names = {name}, .arm = Arm::Pass, .result = [](Call& c) {
               if (c.args.is_object() && c.args.contains("path_note")) c.notes.path_notes.push_back(c.args["path_note"]);
               if (c.args.is_object() && c.args.contains("asset_note"))
                 c.notes.asset_notes.push_back(c.args["asset_note"]);
               if (c.args.is_object() && c.args.value("fail", false))
                 return nlohmann::json{{"content", {{{"text", "it broke"}, {"type", "text"}}}}, {"isError", true}};
               if (c.args.is_object() && c.args.value("plain", false))
                 return nlohmann::json{{"content", {{{"text", "plain words"}, {"type", "text"}}}}, {"isError", false}};
               return finished({{"args", c.args}});
             }});
}

nlohmann::json args_seen(const mcp::ToolOutcome& o) { return result_of(o)["structuredContent"]["args"]; }

TEST(McpChain, ShortenedIdsExpandToTheOneTheyStart) {
  McpFixture f;
  add_echo(*f.registry, "get_run_like");
  const std::string full = "3f2a9c1d-0000-4000-8000-000000000001";
  f.add_project(full);
  auto seen = args_seen(f.call("get_run_like", {{"project_id", "3f2a9c1d"}}));
  EXPECT_EQ(seen["project_id"], full);
  EXPECT_FALSE(result_of(f.call("get_run_like", {{"project_id", "3f2a9c1d"}}))["structuredContent"].contains(
      "inputNote"));
  // No match leaves the argument as sent.
  EXPECT_EQ(args_seen(f.call("get_run_like", {{"project_id", "aaaaaaaa"}}))["project_id"], "aaaaaaaa");
  // Two matches refuse the call.
  f.add_project("3f2a9c1d-0000-4000-8000-000000000002");
  EXPECT_EQ(text_of(f.call("get_run_like", {{"project_id", "3f2a9c1d"}})),
            "ID_PREFIX_AMBIGUOUS: project_id \"3f2a9c1d\" is the start of more than one project: "
            "3f2a9c1d-0000-4000-8000-000000000001, 3f2a9c1d-0000-4000-8000-000000000002. Send the full id.");
  // Clips are looked up in the project's own database.
  f.exec_project(full,
                 "INSERT INTO clips (id, project_id, ordinal, name, created_at_ms, updated_at_ms) VALUES "
                 "('abcdef12-1111-4111-8111-111111111111', '" + full + "', 1, 'c', 0, 0)");
  EXPECT_EQ(args_seen(f.call("get_run_like", {{"project_id", full}, {"clip_id", "abcdef12-11"}}))["clip_id"],
            "abcdef12-1111-4111-8111-111111111111");
}

TEST(McpChain, IdPrefixResolveListsFiveCandidates) {
  std::vector<std::string> six = {"a1", "a2", "a3", "a4", "a5", "a6"};
  auto r = mcp::id_prefix::resolve("run_id", "run", "a", six);
  ASSERT_TRUE(std::holds_alternative<mcp::id_prefix::Refusal>(r));
  EXPECT_EQ(std::get<mcp::id_prefix::Refusal>(r).text,
            "ID_PREFIX_AMBIGUOUS: run_id \"a\" is the start of more than one run: a1, a2, a3, a4, a5 and more. Send "
            "the full id.");
  EXPECT_EQ(mcp::id_prefix::among({"ab", "ba", "abc"}, "ab"), (std::vector<std::string>{"ab", "abc"}));
  for (const auto& [text, shaped] : std::vector<std::pair<std::string, bool>>{
           {"3f2a9c1d", true}, {"3F2A9C1D-12", true}, {"3f2a9c1", false}, {"3f2a9c1g", false},
           {"3f2a9c1d-0000-4000-8000-000000000001", false}, {std::string(64, 'a'), false}, {"3f2a9c1d-xy", false}})
    EXPECT_EQ(mcp::id_prefix::identifier_shaped(text), shaped) << text;
}

TEST(McpChain, ReversedRangesAreSwappedWithANote) {
  McpFixture f;
  add_echo(*f.registry, "inspect_audio", 19);
  auto r = result_of(f.call("inspect_audio", {{"start_ms", 9000}, {"end_ms", 4000}}));
  EXPECT_EQ(r["structuredContent"]["args"]["start_ms"], 4000);
  EXPECT_EQ(r["structuredContent"]["args"]["end_ms"], 9000);
  EXPECT_EQ(r["structuredContent"]["inputNote"],
            nlohmann::json::array({"start_ms 9000 and end_ms 4000 were reversed: read 4000\u20139000 ms"}));
  auto fraction = result_of(f.call("inspect_audio", {{"start_ms", 9000}, {"end_ms", 4000.5}}));
  EXPECT_EQ(fraction["structuredContent"]["args"]["start_ms"], 9000);
  EXPECT_FALSE(fraction["structuredContent"].contains("inputNote"));
  // Arguments that are not an object reach the tool unchanged.
  EXPECT_EQ(args_seen(f.call("inspect_audio", "start")), "start");
}

TEST(McpChain, ChatWithAProjectCreatesNoOther) {
  McpFixture f;
  add_echo(*f.registry, "create_project", 68);
  auto chat = chat_session();
  chat.project_id = "p9";
  EXPECT_EQ(text_of(f.call("create_project", {{"files", nlohmann::json::array()}}, chat)),
            "CHAT_HAS_PROJECT: this chat already works on project p9; nothing was created. Use project_id \"p9\": set "
            "the ratio, audio source and brief with update_project_setup(project_id, …). A new project needs a "
            "different footage folder (path).");
  EXPECT_FALSE(is_error(f.call("create_project", {{"files", nlohmann::json::array()}, {"path", "/x"}}, chat)));
  EXPECT_FALSE(is_error(f.call("create_project", {{"files", nlohmann::json::array()}})));
}

TEST(McpChain, OutsideContentPushesGetTheCurrentRevisionAndIdempotencyKeysAreDropped) {
  McpFixture f;
  f.add_project("p1");
  f.exec_project("p1", "UPDATE projects SET revision=4 WHERE id='p1'");
  add_run(f.control_rows, "r1", R"({"projectId":"p1"})");
  add_echo(*f.registry, "push_storyboard", 57);
  add_echo(*f.registry, "push_cut_review", 59);
  auto r = result_of(f.call("push_storyboard", {{"project_id", "p1"}, {"run_id", "r1"}, {"idempotency_key", nullptr}}));
  EXPECT_EQ(r["structuredContent"]["args"],
            (nlohmann::json{{"expected_revision", 4}, {"project_id", "p1"}, {"run_id", "r1"}}));
  EXPECT_EQ(r["structuredContent"]["inputNote"],
            nlohmann::json::array(
                {"EXPECTED_REVISION_FILLED: used the current revision 4 (no expected_revision was sent). Send the "
                 "revision you last read to have a change made since then refused instead of overwritten.",
                 "IDEMPOTENCY_KEY_IGNORED: push_storyboard is synchronous and takes no idempotency_key, so the key "
                 "was dropped and the push ran. After a lost reply, re-read the project state (its revision) before "
                 "you push again; expected_revision refuses a stale write."}));
  // A chat session gets neither fill; another push keeps its key.
  auto chat = result_of(f.call("push_storyboard", {{"run_id", "r1"}, {"project_id", "p1"}, {"expected_revision", 4}},
                               chat_session()));
  EXPECT_FALSE(chat["structuredContent"].contains("inputNote"));
  EXPECT_TRUE(args_seen(f.call("push_cut_review", {{"project_id", "p1"}, {"run_id", "r1"}, {"idempotency_key", "k"}}))
                  .contains("idempotency_key"));
}

TEST(McpChain, RunningReviewsOfTheClipAreNoted) {
  McpFixture f;
  add_echo(*f.registry, "update_subtitle_document", 69);
  ok(f.control_rows.conn.execute(
      "INSERT INTO ai_jobs (job_id, project_id, clip_id, kind, state, prompt, created_at_ms, updated_at_ms) VALUES "
      "('rs','p1','c1','gen_subtitles','running','',1,1)"));
  f.control_rows.exec("UPDATE ai_jobs SET kind='review_subtitles' WHERE job_id='rs'");
  auto notes = [&](const nlohmann::json& args) {
    return result_of(f.call("update_subtitle_document", args))["structuredContent"].value("inputNote",
                                                                                         nlohmann::json());
  };
  auto one = notes({{"project_id", "p1"}, {"clip_id", "c1"}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0],
            "REVIEW_RUNNING: a subtitle review of this clip is running (job rs); this write went through, and that "
            "review's proposal is based on the revision it read, so it will be checked as stale against this change.");
  EXPECT_TRUE(notes({{"project_id", "p1"}, {"clip_id", "c2"}}).is_null());
}

TEST(McpChain, NotesReachTheReplyInTheirOrder) {
  McpFixture f;
  add_echo(*f.registry, "inspect_audio", 19);
  const nlohmann::json args = {{"start_ms", 2}, {"end_ms", 1}, {"path_note", "P"}, {"asset_note", "A"}};
  // A structured reply carries the notes as keys, and its text is written again.
  auto ok_reply = result_of(f.call("inspect_audio", args));
  EXPECT_EQ(ok_reply["structuredContent"]["pathNote"], nlohmann::json::array({"P"}));
  EXPECT_EQ(ok_reply["structuredContent"]["assetNote"], nlohmann::json::array({"A"}));
  EXPECT_EQ(ok_reply["content"][0]["text"], json::compact(ok_reply["structuredContent"]));

  // A failed reply gets one text item per note, in the chain's order, and no asset note.
  auto failed_args = args;
  failed_args["fail"] = true;
  auto failed = result_of(f.call("inspect_audio", failed_args));
  ASSERT_EQ(failed["content"].size(), 3u);
  EXPECT_EQ(failed["content"][0]["text"], "it broke");
  EXPECT_EQ(failed["content"][1]["text"], "pathNote: P");
  EXPECT_EQ(failed["content"][2]["text"], "inputNote: start_ms 2 and end_ms 1 were reversed: read 1\u20132 ms");

  // A plain-text reply also gets text items, the asset note included.
  auto plain_args = args;
  plain_args["plain"] = true;
  auto plain = result_of(f.call("inspect_audio", plain_args));
  ASSERT_EQ(plain["content"].size(), 4u);
  EXPECT_EQ(plain["content"][1]["text"], "assetNote: A");
  EXPECT_EQ(plain["content"][2]["text"], "pathNote: P");
  EXPECT_TRUE(plain["content"][3]["text"].get<std::string>().starts_with("inputNote: "));
}

TEST(McpChain, RecutNoteWritesIntoTheReplysData) {
  nlohmann::json text_json = {{"content", {{{"text", R"({"a":1})"}, {"type", "text"}}}}, {"isError", false}};
  mcp::recut::note("t", text_json, "kept", {"x", "y"});
  EXPECT_EQ(text_json["content"][0]["text"], R"({"a":1,"kept":["x","y"]})");
  mcp::recut::note("t", text_json, "kept2", {});
  EXPECT_EQ(text_json["content"].size(), 1u);
  EXPECT_TRUE(mcp::recut::enabled_from(std::string(" 1 ")));
  EXPECT_FALSE(mcp::recut::enabled_from(std::string("true")));
  EXPECT_FALSE(mcp::recut::enabled_from(std::nullopt));
}

TEST(McpChain, ExportsWaitForAPendingRedraftOfTheirClip) {
  McpFixture f;
  mcp::draft_fill::PendingMap map;
  f.options.pending = &map;
  f.options.redraft_limit = std::chrono::seconds(10);
  add_echo(*f.registry, "export_mp4", 69);
  std::vector<std::string> lines;
  std::mutex lines_mu;
  log::set_observer([&](log::Level, const std::string& line) {
    std::lock_guard lock(lines_mu);
    lines.push_back(line);
  });

  // Settles while the call waits: no note, one log line.
  {
    auto pending = std::make_unique<mcp::draft_fill::Pending>(map, "/f/c1", "p1", "c1");
    std::thread settle([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      pending.reset();
    });
    auto r = result_of(f.call("export_mp4", {{"project_id", "p1"}, {"clip_id", "c1"}}));
    settle.join();
    EXPECT_FALSE(r["structuredContent"].contains("redraftNote"));
  }
  {
    std::lock_guard lock(lines_mu);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("draft beats: waited") != std::string::npos; }),
              1);
  }
  // Another clip's redraft is not waited for; a call naming no clip waits,
  // here until the short limit runs out.
  f.options.redraft_limit = std::chrono::milliseconds(1000);
  mcp::draft_fill::Pending other(map, "/f/c2", "p1", "c2");
  auto quick = result_of(f.call("export_mp4", {{"project_id", "p1"}, {"clip_id", "c1"}}));
  EXPECT_FALSE(quick["structuredContent"].contains("redraftNote"));
  auto late = result_of(f.call("export_mp4", {{"project_id", "p1"}}));
  EXPECT_EQ(late["structuredContent"]["redraftNote"],
            nlohmann::json::array(
                {"Tovra was still redrafting this clip's drafted beats (beats.json / index.html, in the background "
                 "after push_subtitle_cues or the \u270e fill) after 1 s; this call used the files as they were. Call "
                 "it again in a few seconds for the redrafted beats."}));
  log::set_observer(nullptr);
}

}  // namespace
}  // namespace tovra::test
