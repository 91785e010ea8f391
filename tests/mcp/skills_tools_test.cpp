// list_tovra_skills and read_tovra_skill through the dispatcher, over a
// library folder of the test's own.
#include <gtest/gtest.h>

#include <regex>

#include "dispatch_fixture.hpp"
#include "mcp/skills/rules.hpp"
#include "mcp/skills/tools.hpp"
#include "text/utf8.hpp"

namespace tovra::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace skills = mcp::skills;

json data_of(const mcp::ToolOutcome& o) { return result_of(o)["structuredContent"]; }

// A library with a manifest over a few folders.
struct Library : McpFixture {
  fs::path root = control_rows.dir.path() / "resources" / "agent-skills";

  Library() {
    json files = json::object();
    for (const char* key : {"tovra-dubbing/SKILL.md", "tovra-creative-direction/SKILL.md", "hyperframes/SKILL.md",
                            "hyperframes/general-video/SKILL.md", "a/b/one.md", "a/b/two.md", "a/b/c/deep.md",
                            "a/top.md", "readme.md"}) {
      files[key] = json::object();
      write_file(root / key, std::string("# ") + key + "\n");
    }
    manifest({{"version", "2026.1"}, {"skills", json::array({"tovra-dubbing"})}, {"sources", {{"x", 1}}},
              {"files", files}});
  }
  void manifest(const json& m) { write_file(root / "manifest.json", tovra::json::compact(m)); }
  void add_file(const std::string& key, std::string_view content) {
    auto m = tovra::json::parse(read_file(root / "manifest.json")).value();
    m["files"][key] = json::object();
    manifest(m);
    write_file(root / key, content);
  }
  mcp::ToolOutcome read(const std::string& path, const std::optional<AgentSession>& session = std::nullopt) {
    return call("read_tovra_skill", {{"path", path}}, session);
  }
};

TEST(McpSkills, ListGivesTheManifestAndTheRulesIndex) {
  Library f;
  const json external = data_of(f.call("list_tovra_skills", json::object()));
  EXPECT_EQ(external["version"], "2026.1");
  EXPECT_EQ(external["skills"], json::array({"tovra-dubbing"}));
  EXPECT_EQ(external["sources"], (json{{"x", 1}}));
  EXPECT_EQ(external["skillReading"], skills::external_skill_reading());
  EXPECT_FALSE(external.contains("instructions"));
  EXPECT_TRUE(std::regex_match(external["instructionDigest"].get<std::string>(), std::regex("[0-9a-f]{64}")));
  const json& rules = external["rules"];
  EXPECT_EQ(rules["readFirst"],
            (json{"storyboard-review", "storyboard-surface", "open-harness", "clip-proportion", "take-selection",
                  "restart-check", "edit-review", "voice-lines", "ownership", "verbatim", "graphics-direction",
                  "finished-cut", "skill-library"}));
  ASSERT_EQ(rules["sections"].size(), 40u);
  EXPECT_EQ(rules["sections"][0]["id"], "storyboard-review");
  EXPECT_EQ(rules["sections"][29]["chars"], 207);
  EXPECT_EQ(rules["fixedPoints"], skills::fixed_points());
  EXPECT_TRUE(rules["how"].get<std::string>().starts_with("Tovra's rules, by section."));
  // The text item is the value in compact JSON.
  EXPECT_EQ(text_of(f.call("list_tovra_skills", json::object())), tovra::json::compact(external));
  EXPECT_FALSE(result_of(f.call("list_tovra_skills", json::object())).contains("isError"));

  const json in_app = data_of(f.call("list_tovra_skills", json::object(), chat_session()));
  EXPECT_FALSE(in_app.contains("skillReading"));
  EXPECT_EQ(in_app["instructionDigest"], external["instructionDigest"]);

  // A manifest without the members gives nulls.
  f.manifest({{"files", json::object()}});
  const json bare = data_of(f.call("list_tovra_skills", "not an object"));
  EXPECT_TRUE(bare["version"].is_null() && bare["skills"].is_null() && bare["sources"].is_null());
  EXPECT_TRUE(bare.contains("rules"));
}

TEST(McpSkills, OnlyTheBooleanTrueAsksForEveryRule) {
  Library f;
  const auto session = chat_session();
  EXPECT_EQ(data_of(f.call("list_tovra_skills", {{"include_instructions", true}, {"in_app_prompt", true}}))
                ["instructions"],
            skills::full_instructions());
  EXPECT_EQ(data_of(f.call("list_tovra_skills", {{"include_instructions", true}, {"in_app_prompt", true}}, session))
                ["instructions"],
            skills::in_app_rules());
  EXPECT_EQ(data_of(f.call("list_tovra_skills", {{"include_instructions", true}, {"in_app_prompt", "true"}}, session))
                ["instructions"],
            skills::full_instructions());
  const json as_text = data_of(f.call("list_tovra_skills", {{"include_instructions", "true"}}));
  EXPECT_FALSE(as_text.contains("instructions"));
  EXPECT_TRUE(as_text.contains("rules"));
  EXPECT_FALSE(data_of(f.call("list_tovra_skills", {{"include_instructions", true}})).contains("rules"));

  // A motion helper that did not ask gets the index; one that asked keeps its answer.
  AgentSession motion = session;
  motion.kind = agent_chat::session::MotionHelper{"mj_1"};
  EXPECT_TRUE(data_of(f.call("list_tovra_skills", json::object(), motion)).contains("rules"));
  EXPECT_EQ(data_of(f.call("list_tovra_skills", {{"include_instructions", true}}, motion))["instructions"],
            skills::full_instructions());
}

TEST(McpSkills, RuleSectionsByIdentifier) {
  Library f;
  const auto sections = skills::rule_sections();
  auto trimmed = [&](size_t i) { return std::string(tovra::text::trim(sections[i].text)); };
  const json both = data_of(f.read("rules/edit-review, take-selection"));
  EXPECT_EQ(both["path"], "rules/edit-review, take-selection");
  EXPECT_EQ(both["text"], trimmed(13) + "\n\n" + trimmed(11));
  EXPECT_EQ(both["instructionDigest"], skills::instruction_digest());
  EXPECT_EQ(data_of(f.read("rules/verbatim,verbatim"))["text"], trimmed(39) + "\n\n" + trimmed(39));

  for (const char* empty : {"rules/", "rules/ , ,", "rules/,"})
    EXPECT_EQ(text_of(f.read(empty)), "Name a rule section: rules/<id> (list_tovra_skills lists them)") << empty;
  std::string all;
  for (const auto& s : sections) all += (all.empty() ? "" : ", ") + s.id;
  EXPECT_EQ(text_of(f.read("rules/verbatim, no-such")), "No rule section \"no-such\". Sections: " + all);
  EXPECT_EQ(text_of(f.read("rules/say \"hi\"")), "No rule section \"say \\\"hi\\\"\". Sections: " + all);
  EXPECT_TRUE(is_error(f.read("rules/no-such")));
  // Capital R is a file path.
  EXPECT_EQ(text_of(f.read("Rules/verbatim")),
            "File is not in the bundled manifest; list_tovra_skills shows the paths");
  EXPECT_EQ(text_of(f.call("read_tovra_skill", {{"path", 3}})), "path is required");
  EXPECT_EQ(text_of(f.call("read_tovra_skill", json::object())), "path is required");
}

TEST(McpSkills, FilesResolveByKeyOrUniqueEnding) {
  Library f;
  const json exact = data_of(f.read("tovra-dubbing/SKILL.md"));
  EXPECT_EQ(exact["path"], "tovra-dubbing/SKILL.md");
  EXPECT_EQ(exact["text"], "# tovra-dubbing/SKILL.md\n");
  EXPECT_EQ(exact["instructionVersion"], "2026.1");
  EXPECT_EQ(exact["absolutePath"], fs::canonical(f.root / "tovra-dubbing/SKILL.md").string());
  EXPECT_FALSE(exact.contains("resolvedFrom"));
  EXPECT_FALSE(exact.contains("integrationInstructions"));
  EXPECT_EQ(exact["siblingFiles"], json::array({"tovra-dubbing/SKILL.md"}));

  const json longer = data_of(f.read("agent-skills/tovra-dubbing/SKILL.md"));
  EXPECT_EQ(longer["path"], "tovra-dubbing/SKILL.md");
  EXPECT_EQ(longer["resolvedFrom"], "agent-skills/tovra-dubbing/SKILL.md");
  EXPECT_EQ(data_of(f.read("general-video/SKILL.md"))["path"], "hyperframes/general-video/SKILL.md");
  // Whole components only: "ubbing/SKILL.md" is no ending of a key.
  EXPECT_TRUE(is_error(f.read("ubbing/SKILL.md")));

  EXPECT_EQ(text_of(f.read("SKILL.md")),
            "File is not in the bundled manifest. Did you mean: hyperframes/SKILL.md, "
            "hyperframes/general-video/SKILL.md, tovra-creative-direction/SKILL.md");
  EXPECT_EQ(text_of(f.read("other/b/one.md")), "File is not in the bundled manifest. Did you mean: a/b/one.md");
  EXPECT_EQ(text_of(f.read("../manifest.json")),
            "File is not in the bundled manifest; list_tovra_skills shows the paths");

  const json deep = data_of(f.call("read_tovra_skill", {{"path", "a/b/one.md"}, {"include_instructions", true}}));
  EXPECT_EQ(deep["siblingFiles"], json::array({"a/b/one.md", "a/b/two.md"}));
  EXPECT_EQ(deep["integrationInstructions"], skills::full_instructions());
  EXPECT_EQ(data_of(f.read("readme.md"))["siblingFiles"], json::array({"readme.md"}));
}

TEST(McpSkills, FilesStayInsideTheLibrary) {
  Library f;
  write_file(f.root.parent_path() / "secret.txt", "outside\n");
  f.add_file("escape/link.md", "");
  fs::remove(f.root / "escape/link.md");
  fs::create_symlink(f.root.parent_path() / "secret.txt", f.root / "escape/link.md");
  EXPECT_EQ(text_of(f.read("escape/link.md")), "Not a bundled file");
  fs::create_directories(f.root / "folder.md");
  f.add_file("folder.md", "");  // writes nothing into a folder
  EXPECT_EQ(text_of(f.read("folder.md")), "Not a bundled file");

  // Keys of a bad shape are refused before anything is read.
  for (const char* key : {"/etc/passwd", "./readme.md", "a/../readme.md", "..", "a\\b.md", "c:/x.md"}) {
    f.add_file("placeholder.md", "");
    auto m = tovra::json::parse(read_file(f.root / "manifest.json")).value();
    m["files"][key] = json::object();
    f.manifest(m);
    EXPECT_EQ(text_of(f.read(key)), "Use a relative bundled file path without traversal") << key;
  }
  // A key whose file is missing: the operating system's text.
  f.add_file("gone.md", "");
  fs::remove(f.root / "gone.md");
  EXPECT_EQ(text_of(f.read("gone.md")), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST(McpSkills, OnlyUtf8TextUpToTheCapIsDelivered) {
  Library f;
  f.add_file("big/exact.txt", std::string(skills::kMaxFileBytes, 'a'));
  f.add_file("big/over.txt", std::string(skills::kMaxFileBytes + 1, 'a'));
  EXPECT_EQ(data_of(f.read("big/exact.txt"))["text"].get<std::string>().size(), 524288u);
  EXPECT_EQ(text_of(f.read("big/over.txt")),
            "File too large for text delivery; use its bundled path from a local agent");
  f.add_file("latin1.txt", "caf\xE9 cr\xE8me\n");
  EXPECT_EQ(text_of(f.read("latin1.txt")), "Not a UTF-8 text file");
  f.add_file("thai.txt", "สวัสดี 🚨\n");
  EXPECT_EQ(data_of(f.read("thai.txt"))["text"], "สวัสดี 🚨\n");
}

TEST(McpSkills, WithoutLibraryOrHandleBothToolsFail) {
  Library f;
  fs::remove(f.root / "manifest.json");
  const std::string missing = std::make_error_code(std::errc::no_such_file_or_directory).message();
  EXPECT_EQ(text_of(f.call("list_tovra_skills", json::object())), missing);
  EXPECT_EQ(text_of(f.read("rules/verbatim")), missing);
  EXPECT_EQ(result_of(f.read("rules/verbatim")),
            (json{{"content", json::array({json{{"text", missing}, {"type", "text"}}})}, {"isError", true}}));

  write_file(f.root / "manifest.json", "{\"files\": ");
  EXPECT_TRUE(is_error(f.call("list_tovra_skills", json::object())));
  EXPECT_NE(text_of(f.call("list_tovra_skills", json::object())).find("line 1"), std::string::npos);

  f.state.app = nullptr;
  EXPECT_EQ(text_of(f.call("list_tovra_skills", json::object())), "Native app resources unavailable");
  EXPECT_EQ(text_of(f.read("rules/verbatim")), "Native app resources unavailable");
  EXPECT_EQ(skills::root(f.state).error(), "Native app resources unavailable");
  f.state.app = std::make_shared<const mcp::AppHandle>(mcp::AppHandle{"/res", "/data", nullptr});
  EXPECT_EQ(skills::root(f.state).value(), fs::path("/res/agent-skills"));
}

TEST(McpSkills, DefinitionsAreListedAndCalled) {
  Library f;
  const json defs = skills::definitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0]["name"], "list_tovra_skills");
  EXPECT_EQ(defs[0]["inputSchema"],
            (json{{"type", "object"},
                  {"properties", {{"include_instructions", {{"type", "boolean"}, {"default", false}}}}}}));
  EXPECT_EQ(defs[1]["name"], "read_tovra_skill");
  EXPECT_EQ(defs[1]["inputSchema"]["required"], json::array({"path"}));
  EXPECT_TRUE(f.registry->knows("list_tovra_skills"));
  EXPECT_TRUE(f.registry->knows("read_tovra_skill"));
}

}  // namespace
}  // namespace tovra::test
