#include "support/build_paths.hpp"
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "app/run.hpp"
#include "db/control.hpp"
#include "fake_endpoint.hpp"
#include "run_binary.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::app {
namespace {

const std::string kReady =
    R"({"jsonrpc":"2.0","id":"probe","result":{"tovra_profile":"app.tovra.desktop","bridge_protocol":2}})";

TEST(Modes, SelectionFollowsPrecedenceNotArgumentOrder) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
  };
  const Case cases[] = {
      {{"tovra"}, Mode::Desktop},
      {{"tovra", "--mcp", "--profile-prepare"}, Mode::ProfilePrepare},
      {{"tovra", "--mcp-diagnose", "--profile-prepare"}, Mode::ProfilePrepare},
      {{"tovra", "--mcp-check", "--mcp-diagnose"}, Mode::McpDiagnose},
      {{"tovra", "--mcp", "--mcp-check"}, Mode::McpCheck},
      {{"tovra", "--agent", "x", "--mcp"}, Mode::McpBridge},
      {{"tovra", "--Profile-Prepare"}, Mode::Desktop},
      {{"tovra", "--mcp=1"}, Mode::Desktop},
      {{"tovra", "--mcp-check=claude"}, Mode::Desktop},
      {{"tovra", "--MCP"}, Mode::Desktop},
  };
  for (const auto& c : cases) EXPECT_EQ(select_mode(c.args), c.mode) << c.args.back();
}

TEST(Modes, AgentNameIsTheWordAfterTheFirstAgentFlag) {
  struct Case {
    std::vector<std::string> args;
    std::string agent;
  };
  const Case cases[] = {
      {{"tovra", "--mcp-check", "--agent", "claude"}, "claude"},
      {{"tovra", "--agent", "claude", "--mcp-check"}, "claude"},
      {{"tovra", "--mcp-check", "claude"}, "unknown"},
      {{"tovra", "--mcp", "--agent"}, "unknown"},
      {{"tovra", "--agent", "codex", "--agent", "claude", "--mcp"}, "codex"},
      {{"tovra", "--agent=claude", "--mcp"}, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_name(c.args), c.agent);
}

class ModesBinary : public ::testing::Test {
 protected:
  std::filesystem::path xdg() const { return dir.path() / "xdg"; }
  std::map<std::string, std::string> env() const { return {{"XDG_DATA_HOME", xdg().string()}}; }
  // Writes the control database a running application would leave behind.
  void store_endpoint(uint16_t port, const std::string& token = "mc_live_test") {
    auto conn = ok(db::open_control(xdg() / "app.tovra.desktop" / "control.sqlite3"));
    ASSERT_TRUE(conn.execute("UPDATE app_settings SET mcp_port = ?1, mcp_token = ?2", static_cast<int64_t>(port),
                             token)
                    .has_value());
  }
  test::TempDir dir;
};

TEST_F(ModesBinary, ProfilePrepareNamesTheFolderAndCreatesNothing) {
  auto r = test::run_tovra({"--profile-prepare"}, env());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, R"({"data_dir":")" + (xdg() / "app.tovra.desktop").string() +
                       R"(","profile":"app.tovra.desktop"})" + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(xdg()));

  auto home = test::run_tovra({"--mcp", "--profile-prepare"},
                              {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", "relative/ignored"}});
  EXPECT_EQ(home.exit_code, 0);
  auto j = nlohmann::json::parse(home.out);
  EXPECT_EQ(j["data_dir"], (dir.path() / ".local/share/app.tovra.desktop").string());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".local"));
}

TEST_F(ModesBinary, ProfileUnavailableWithoutHomeOrDataHome) {
  auto r = test::run_tovra({"--profile-prepare"}, {});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "TOVRA_PROFILE_UNAVAILABLE: user data directory unavailable\n");
}

TEST_F(ModesBinary, DiagnoseAndProfileTogetherRunTheProfileModeOnly) {
  auto r = test::run_tovra({"--mcp-diagnose", "--profile-prepare"}, env());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with(R"({"data_dir":)"));
  EXPECT_EQ(nlohmann::json::parse(r.out).size(), 2u);
}

TEST_F(ModesBinary, CheckWithoutApplicationPrintsNothingAndExitsTwo) {
  auto r = test::run_tovra({"--mcp-check", "--agent", "claude"}, env());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  // Credentials present but nothing listens at the port.
  uint16_t closed_port;
  { closed_port = test::FakeEndpoint(200, kReady).port(); }
  store_endpoint(closed_port);
  r = test::run_tovra({"--mcp-check", "--agent", "claude"}, env());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out + r.err, "");
}

TEST_F(ModesBinary, CheckSendsTheAgentNameAndNeedsTheSameProfile) {
  test::FakeEndpoint app(200, kReady);
  store_endpoint(app.port());
  struct Case {
    std::vector<std::string> args;
    std::string agent;
  };
  const Case cases[] = {
      {{"--mcp-check", "--agent", "claude"}, "claude"},
      {{"--agent", "claude", "--mcp-check"}, "claude"},
      {{"--mcp-check", "claude"}, "unknown"},
  };
  for (const auto& c : cases) {
    auto before = app.requests().size();
    auto r = test::run_tovra(c.args, env());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out + r.err, "");
    auto requests = app.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_NE(requests.back().find("X-Tovra-Agent: " + c.agent + "\r\n"), std::string::npos) << c.agent;
    EXPECT_NE(requests.back().find("Authorization: Bearer mc_live_test\r\n"), std::string::npos);
    EXPECT_NE(requests.back().find(R"("method":"ping")"), std::string::npos);
  }

  test::FakeEndpoint other(200, R"({"result":{"tovra_profile":"app.tovra.other","bridge_protocol":2}})");
  store_endpoint(other.port());
  EXPECT_EQ(test::run_tovra({"--mcp-check"}, env()).exit_code, 2);
  test::FakeEndpoint float_protocol(200, R"({"result":{"tovra_profile":"app.tovra.desktop","bridge_protocol":2.0}})");
  store_endpoint(float_protocol.port());
  EXPECT_EQ(test::run_tovra({"--mcp-check"}, env()).exit_code, 2);
}

TEST_F(ModesBinary, DiagnoseWithoutApplication) {
  auto r = test::run_tovra({"--mcp-diagnose"}, env());
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["status"], "credentials_unavailable");
  EXPECT_TRUE(j["port"].is_null());
  EXPECT_TRUE(j["probe_ms"].is_null());
  EXPECT_TRUE(j["physical_database"].is_null());
  EXPECT_EQ(j["probe_timeout_ms"], 2000);
  EXPECT_EQ(j["profile"], "app.tovra.desktop");
  EXPECT_EQ(j["version"], "0.4.0");
  EXPECT_EQ(j["executable"], std::filesystem::canonical(std::string(tovra::test::binary_dir()) + "/tovra").string());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(r.out.find(' '), std::string::npos);
}

TEST_F(ModesBinary, DiagnoseStatusFollowsTheProbe) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {200, kReady, "ready"},
      {200, R"({"result":{"tovra_profile":"app.tovra.desktop","bridge_protocol":"2"}})",
       "profile_or_protocol_mismatch"},
      {401, "", "endpoint_auth_rejected"},
      {403, "", "endpoint_auth_rejected"},
      {503, "", "database_busy"},
      {200, "not json", "probe_failed"},
  };
  for (const auto& c : cases) {
    test::FakeEndpoint app(c.status, c.body);
    store_endpoint(app.port());
    auto j = nlohmann::json::parse(test::run_tovra({"--mcp-diagnose"}, env()).out);
    EXPECT_EQ(j["status"], c.expected) << c.body;
    EXPECT_EQ(j["port"], app.port());
    EXPECT_TRUE(j["probe_ms"].is_number_integer());
    EXPECT_EQ(j["physical_database"], std::filesystem::canonical(xdg() / "app.tovra.desktop/control.sqlite3").string());
    EXPECT_EQ(j["detail"].is_null(), c.expected != "probe_failed");
    if (c.expected == "probe_failed") {
      EXPECT_EQ(j["detail"], "คำตอบจากโทฟราอ่านไม่ออก");
    }
  }
  uint16_t closed_port;
  { closed_port = test::FakeEndpoint(200, kReady).port(); }
  store_endpoint(closed_port);
  EXPECT_EQ(nlohmann::json::parse(test::run_tovra({"--mcp-diagnose"}, env()).out)["status"], "app_not_running");
}

TEST_F(ModesBinary, BridgeAnswersPingAndSkipsBadLines) {
  std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
      "\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"nope\"}\n"
      "not json\n";
  auto r = test::run_tovra({"--mcp", "--agent", "codex"}, env(), input);
  EXPECT_EQ(r.exit_code, 0);
  std::vector<nlohmann::json> lines;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(nlohmann::json::parse(r.out.substr(start, nl - start)));
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].dump(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(lines[1].dump(), R"({"error":{"code":-32601,"message":"method not found: nope"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(lines[2]["error"]["code"], -32700);
  EXPECT_NE(r.err.find("tovra --mcp: พร้อม (agent=codex, data="), std::string::npos);

  auto no_home = test::run_tovra({"--mcp"}, {});
  EXPECT_EQ(no_home.exit_code, 2);
  EXPECT_EQ(no_home.err, "tovra --mcp: หาโฟลเดอร์ข้อมูลของแอปไม่เจอ (ไม่มี HOME/APPDATA)\n");
}

TEST_F(ModesBinary, BridgeSkipsALineOverSixteenMegabytes) {
  std::string big = "{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string(16 * 1024 * 1024, 'x') + "\"}\n";
  auto r = test::run_tovra({"--mcp"}, env(), big + "{\"id\":2,\"method\":\"ping\"}\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"error\":{\"code\":-32600,\"message\":\"คำขอใหญ่เกิน 16 MB\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
                   "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

}  // namespace
}  // namespace tovra::app
