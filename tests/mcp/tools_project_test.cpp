// handshake, list_projects and get_project through the dispatcher, on real
// control and project databases.
#include <gtest/gtest.h>

#include "dispatch_fixture.hpp"

namespace tovra::test {
namespace {

using nlohmann::json;

json data_of(const mcp::ToolOutcome& o) { return result_of(o)["structuredContent"]; }

TEST(McpProjectTools, HandshakeReportsAndCompletesPairings) {
  McpFixture f;
  f.add_project("p1");
  EXPECT_EQ(data_of(f.call("handshake", json::object())),
            (json{{"project_count", 1}, {"protocol_version", "2025-06-18"}, {"server_version", "0.4.0"}}));
  f.control_rows.exec("INSERT INTO desktop_connections (agent, pairing_id) VALUES ('claude', 'pair-1')");
  EXPECT_FALSE(is_error(f.call("handshake", {{"pairing_id", "pair-1"}, {"agent", "claude"}})));
  EXPECT_EQ(f.control_rows.text("SELECT confirmed_pairing_id FROM desktop_connections WHERE agent='claude'"), "pair-1");
  // The same confirmation again succeeds; a replaced request does not.
  EXPECT_FALSE(is_error(f.call("handshake", {{"pairing_id", "pair-1"}, {"agent", "claude"}})));
  f.control_rows.exec("UPDATE desktop_connections SET pairing_id='pair-2' WHERE agent='claude'");
  EXPECT_EQ(text_of(f.call("handshake", {{"pairing_id", "pair-1"}, {"agent", "claude"}})),
            "error: invalid: Connection request cancelled or replaced; copy a new prompt from Tovra");
  EXPECT_EQ(text_of(f.call("handshake", {{"pairing_id", "pair-2"}})), "error: invalid: agent required for pairing");
  // A pairing id that is not text is an ordinary connection test.
  EXPECT_FALSE(is_error(f.call("handshake", {{"pairing_id", 12345}})));
}

TEST(McpProjectTools, ListProjectsSortsFiltersAndLimits) {
  McpFixture f;
  for (int i = 0; i < 25; ++i) {
    const std::string id = (i < 10 ? "p0" : "p") + std::to_string(i);
    ok(db::control::registry_upsert(f.control_rows.conn, id, "/nowhere/" + id, "/footage/" + id, "Project " + id));
    ok(f.control_rows.conn.execute("UPDATE project_registry SET updated_at_ms=?2, last_opened_at_ms=NULL WHERE "
                                   "project_id=?1",
                                   id, int64_t{1000 + i}));
  }
  // Opened yesterday but updated long ago sorts by the opening.
  f.control_rows.exec("UPDATE project_registry SET updated_at_ms=1, last_opened_at_ms=5000 WHERE project_id='p03'");
  f.control_rows.exec(
      "UPDATE project_registry SET footage_folder='/Users/me/Trip ABC', display_name_cache='Ärger' WHERE "
      "project_id='p07'");

  auto all = data_of(f.call("list_projects", json::object()));
  ASSERT_EQ(all["projects"].size(), 20u);
  EXPECT_EQ(all["total"], 25);
  EXPECT_EQ(all["more"], "20 of 25 shown, newest first; pass limit or query (name/folder) to see others");
  EXPECT_EQ(all["projects"][0]["project_id"], "p03");
  EXPECT_EQ(all["projects"][1]["project_id"], "p24");
  EXPECT_EQ(all["projects"][0],
            (json{{"footage_folder", "/footage/p03"}, {"name", "Project p03"}, {"project_id", "p03"},
                  {"status", all["projects"][0]["status"]}, {"updated_at_ms", 1}}));

  for (const json& limit : {json(0), json(-3), json(2.5), json("5")})
    EXPECT_EQ(data_of(f.call("list_projects", {{"limit", limit}}))["projects"].size(), 20u) << limit;
  auto big = data_of(f.call("list_projects", {{"limit", 1000}}));
  EXPECT_EQ(big["projects"].size(), 25u);
  EXPECT_FALSE(big.contains("more"));

  for (const char* query : {"  abc ", "trip", "ärger", "ÄRGER"}) {
    auto found = data_of(f.call("list_projects", {{"query", query}}));
    ASSERT_EQ(found["projects"].size(), 1u) << query;
    EXPECT_EQ(found["projects"][0]["project_id"], "p07");
  }
  EXPECT_EQ(data_of(f.call("list_projects", {{"query", "   "}, {"limit", 100}}))["total"], 25);
  EXPECT_FALSE(data_of(f.call("list_projects", {{"full", "true"}, {"limit", 1}}))["projects"][0].contains(
      "project_db_path"));
  EXPECT_TRUE(data_of(f.call("list_projects", {{"full", true}, {"limit", 1}}))["projects"][0].contains(
      "project_db_path"));
}

TEST(McpProjectTools, GetProjectGivesClipsWithTheirEffectiveSetup) {
  McpFixture f;
  f.add_project("p1");
  f.exec_project("p1",
                 "UPDATE projects SET aspect_ratio='16:9' WHERE id='p1';"
                 "INSERT INTO clips (id, project_id, ordinal, name, created_at_ms, updated_at_ms) VALUES "
                 "('c2','p1',2,'second',0,0),('c1','p1',1,'first',0,0)");
  auto reply = data_of(f.call("get_project", {{"project_id", "p1"}}));
  EXPECT_EQ(reply["project"]["id"], "p1");
  ASSERT_EQ(reply["clips"].size(), 2u);
  EXPECT_EQ(reply["clips"][0]["id"], "c1");
  EXPECT_EQ(reply["clips"][0]["aspect"], "16:9");
  EXPECT_EQ(reply["clips"][1]["audio_source"], "app");

  EXPECT_EQ(text_of(f.call("get_project", json::object())),
            "error: invalid: missing 'project_id' (create_project or list_projects returns it)");
  EXPECT_EQ(text_of(f.call("get_project", {{"project_id", "nope"}})), "error: not found: project nope");
}

TEST(McpProjectTools, RuntimeStatusIsAnsweredInside) {
  McpFixture f;
  auto r = result_of(f.call("get_tovra_runtime", json::object()));
  EXPECT_FALSE(r.contains("isError"));
  EXPECT_TRUE(r["structuredContent"].is_object());
  EXPECT_EQ(r["content"][0]["text"], tovra::json::compact(r["structuredContent"]));
}

}  // namespace
}  // namespace tovra::test
