// The shipped skill library, read through the real MCP endpoint over loopback
// HTTP the way an outside client reads it.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "../support/build_paths.hpp"
#include "app/tool_doors.hpp"
#include "endpoint_fixture.hpp"
#include "json/write.hpp"
#include "mcp/initialize_text.hpp"
#include "mcp/skills/rules.hpp"

namespace tovra::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kResources = fs::path(source_dir()) / "resources";

class ShippedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = mcp::dispatch::installed();
    app::install_mcp_tools();
    auto conn = ok(db::open_control(dir_.path() / "control.sqlite3"));
    token_ = ok(db::control::get_or_create_mcp_token(conn));
    mcp::ServerOptions options;
    options.state.control = std::make_shared<db::ControlDb>(std::move(conn));
    options.state.token = token_;
    options.state.sink = std::make_shared<RecordingSink>();
    options.state.app = std::make_shared<const mcp::AppHandle>(mcp::AppHandle{kResources, dir_.path(), nullptr});
    port_ = ok(server_.start(std::move(options)));
  }

  void TearDown() override {
    server_.stop();
    mcp::dispatch::install(previous_);
  }

  // The tool result of one tools/call over HTTP.
  json call(const std::string& name, const json& args) {
    HttpCall req;
    req.method = "POST";
    req.target = "/mcp";
    req.headers = {{"Host", "127.0.0.1:" + std::to_string(port_)},
                   {"Content-Type", "application/json"},
                   {"Authorization", "Bearer " + token_}};
    req.body = tovra::json::compact(
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", args}}}});
    auto reply = http_call(port_, req);
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto parsed = tovra::json::parse(reply.body);
    if (!parsed) {
      ADD_FAILURE() << reply.body;
      return nullptr;
    }
    return (*parsed)["result"];
  }
  std::string text(const json& result) { return result["content"][0]["text"]; }

  std::shared_ptr<const mcp::dispatch::Registry> previous_;
  TempDir dir_;
  std::string token_;
  mcp::McpServer server_;
  uint16_t port_ = 0;
};

TEST_F(ShippedLibrary, ListAndReadOverHttp) {
  const json first = call("list_tovra_skills", json::object());
  ASSERT_FALSE(first.value("isError", false)) << first;
  const json& value = first["structuredContent"];
  EXPECT_EQ(tovra::json::parse(text(first)).value(), value);
  EXPECT_EQ(value["rules"]["sections"].size(), 40u);
  EXPECT_EQ(value["rules"]["readFirst"],
            (json{"storyboard-review", "storyboard-surface", "open-harness", "clip-proportion", "take-selection",
                  "restart-check", "edit-review", "voice-lines", "ownership", "verbatim", "graphics-direction",
                  "finished-cut", "skill-library"}));
  const std::string digest = value["instructionDigest"];
  EXPECT_TRUE(std::regex_match(digest, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(call("list_tovra_skills", json::object())["structuredContent"]["instructionDigest"], digest);
  EXPECT_TRUE(value["skills"].is_array() && !value["skills"].empty());
  EXPECT_TRUE(value.contains("skillReading"));

  const json rules = call("read_tovra_skill", {{"path", "rules/edit-review, take-selection"}})["structuredContent"];
  EXPECT_EQ(rules["path"], "rules/edit-review, take-selection");
  EXPECT_TRUE(rules["text"].get<std::string>().starts_with("MANDATORY STORYBOARD EDIT REVIEW"));
  EXPECT_NE(rules["text"].get<std::string>().find("\n\nDEFAULT TAKE SELECTION"), std::string::npos);

  const std::string bare = text(call("read_tovra_skill", {{"path", "SKILL.md"}}));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(bare, m, std::regex("File is not in the bundled manifest\\. Did you mean: (.+), (.+), (.+)")))
      << bare;
  EXPECT_LT(m[1].str(), m[2].str());
  EXPECT_LT(m[2].str(), m[3].str());
  EXPECT_TRUE(m[1].str().ends_with("/SKILL.md"));

  const json outside = call("read_tovra_skill", {{"path", "../manifest.json"}});
  EXPECT_TRUE(outside["isError"]);
  EXPECT_EQ(text(outside), "File is not in the bundled manifest; list_tovra_skills shows the paths");

  const json dubbing = call("read_tovra_skill", {{"path", "tovra-dubbing/SKILL.md"}})["structuredContent"];
  EXPECT_EQ(dubbing["absolutePath"], fs::canonical(kResources / "agent-skills/tovra-dubbing/SKILL.md").string());
  EXPECT_NE(dubbing["text"].get<std::string>().find("cast_confirmed"), std::string::npos);
}

// Every path the rules, the initialize text and the skill-reading note name is
// a file of the library, and every file of the manifest is delivered.
TEST_F(ShippedLibrary, EveryNamedFileShipsAndEveryListedFileReads) {
  const auto manifest = tovra::json::parse(read_file(kResources / "agent-skills/manifest.json")).value();
  std::set<std::string> keys;
  for (auto it = manifest["files"].begin(); it != manifest["files"].end(); ++it) keys.insert(it.key());

  const std::string named = mcp::skills::full_instructions() + "\n" + std::string(mcp::initialize_text()) + "\n" +
                            mcp::skills::external_skill_reading() + "\n" + mcp::skills::in_app_rules();
  const std::regex path_like("[A-Za-z0-9_-]+(/[A-Za-z0-9_.<>-]+)+\\.(md|mjs|json|html)");
  std::set<std::string> paths;
  for (auto it = std::sregex_iterator(named.begin(), named.end(), path_like); it != std::sregex_iterator(); ++it)
    paths.insert(it->str());
  // The run's own files are not library files.
  for (const char* run_file : {"tovra/brand.json", "Tovra/storyboards/storyboard-<clip_id>.html"}) paths.erase(run_file);
  EXPECT_GE(paths.size(), 10u);
  for (const std::string& path : paths) {
    const json r = call("read_tovra_skill", {{"path", path}});
    EXPECT_FALSE(r.value("isError", false)) << path << ": " << text(r);
  }
  for (const char* exact : {"tovra-creative-direction/SKILL.md", "tovra-dubbing/SKILL.md",
                            "hyperframes/general-video/SKILL.md"})
    EXPECT_TRUE(keys.contains(exact)) << exact;
  // Folders the skill-reading note names by name.
  for (const char* folder : {"tovra-creative-direction", "footage-cut", "taste-critic", "fun-subtitles-th",
                             "sound-sync", "hyperframes-creative", "hyperframes-core", "hyperframes-keyframes",
                             "hyperframes-animation", "examples"}) {
    const bool found = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
      return k.starts_with(std::string(folder) + "/") || k.find("/" + std::string(folder) + "/") != std::string::npos;
    });
    EXPECT_TRUE(found) << folder;
  }
  EXPECT_TRUE(keys.contains("hyperframes/LICENSE"));

  // The manifest lists exactly the files beside it, and each is delivered.
  std::set<std::string> on_disk;
  const fs::path root = kResources / "agent-skills";
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) on_disk.insert(fs::relative(entry.path(), root).generic_string());
  on_disk.erase("manifest.json");
  EXPECT_EQ(on_disk, keys);
  for (const std::string& key : keys) {
    const json r = call("read_tovra_skill", {{"path", key}});
    EXPECT_FALSE(r.value("isError", false)) << key << ": " << text(r);
  }
}

}  // namespace
}  // namespace tovra::test
