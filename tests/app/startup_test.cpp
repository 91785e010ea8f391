// The desktop application started for real, headless: the set-up sequence,
// the MCP endpoint it binds and stores, and the recovery of a job a crash left
// running.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>

#include <fstream>

#include <boost/asio/ip/tcp.hpp>

#include "app/running_app.hpp"
#include "db/control.hpp"
#include "db/sqlite.hpp"
#include "shell/loopback_client.hpp"
#include "support/temp_dir.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra {
namespace {

using test::RunningApp;

int64_t stored_port(const std::filesystem::path& data) {
  auto conn = ok(db::Connection::open_readonly(data / "control.sqlite3"));
  return ok(conn.query_row("SELECT mcp_port FROM app_settings WHERE singleton_id=1", [](db::Statement& s) { return s.int64(0); }));
}

std::string stored_token(const std::filesystem::path& data) {
  auto conn = ok(db::Connection::open_readonly(data / "control.sqlite3"));
  return ok(conn.query_row("SELECT mcp_token FROM app_settings WHERE singleton_id=1", [](db::Statement& s) { return s.text(0); }));
}

test::HttpReply mcp_post(uint16_t port, const std::string& body, std::map<std::string, std::string> headers) {
  test::HttpCall call;
  call.method = "POST";
  call.target = "/mcp";
  call.body = body;
  call.headers = std::move(headers);
  call.headers.emplace("Content-Type", "application/json");
  return test::http_call(port, call);
}

// Seeds a control database whose settings name `port` and which holds a render
// job that a crash left running.
void seed(const std::filesystem::path& data, int64_t port) {
  auto conn = ok(db::open_control(data / "control.sqlite3"));
  ok(conn.execute("UPDATE app_settings SET mcp_port=?1 WHERE singleton_id=1", port));
  ok(conn.execute(
          "INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, job_kind, variant, state, priority, "
          "progress_bp, lease_owner, lease_expires_at_ms, attempt_count, created_at_ms, updated_at_ms) "
          "VALUES ('j1', 'p1', 'c1', '/nowhere/project.sqlite3', 'render', '', 'running', 0, 4200, 'worker-old', 1, 1, 1, 1)"));
  ok(conn.execute(
          "INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, job_kind, variant, state, priority, "
          "progress_bp, attempt_count, created_at_ms, updated_at_ms) "
          "VALUES ('j2', 'p1', 'c2', '/nowhere/project.sqlite3', 'render', '', 'queued', 0, 0, 0, 1, 1)"));
}

// Polls the control database until `sql` answers `expected`.
bool eventually(const std::filesystem::path& data, const std::string& sql, const std::string& expected) {
  for (int i = 0; i < 200; ++i) {
    auto conn = db::Connection::open_readonly(data / "control.sqlite3");
    if (conn) {
      auto got = conn->query_row(sql, [](db::Statement& s) { return s.text(0); });
      if (got && *got == expected) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(DesktopStart, HeadlessStartStoresPortAndTokenAndRecoversTheInterruptedJob) {
  test::TempDir home;
  auto data = home.path() / ".local/share/app.tovra.desktop";
  // A port that is taken while the app starts: it must bind another and store that.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto taken_port = taken.local_endpoint().port();
  seed(data, taken_port);

  RunningApp app(home.path());
  ASSERT_TRUE(app.wait_for("mcp: listening on 127.0.0.1:")) << app.output();
  ASSERT_TRUE(app.wait_for("no display; open http://127.0.0.1:")) << app.output();
  const std::string out = app.output();
  EXPECT_NE(out.find("app-update: disabled (TOVRA_NO_UPDATE)"), std::string::npos) << out;
  EXPECT_NE(out.find("queue: recovered 1 interrupted job(s) after restart"), std::string::npos) << out;

  const int64_t port = stored_port(data);
  EXPECT_NE(port, taken_port);
  EXPECT_NE(out.find("mcp: listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
  const std::string token = stored_token(data);
  EXPECT_FALSE(token.empty());

  {
    auto conn = ok(db::Connection::open_readonly(data / "control.sqlite3"));
    auto row = conn.query_row("SELECT state || '|' || error_code FROM render_queue WHERE job_id='j1'",
                              [](db::Statement& s) { return s.text(0); });
    EXPECT_EQ(ok(row), "interrupted|APP_RESTARTED");
  }

  // With no render executor yet, a queued job fails with a coded error rather
  // than pretending to render.
  EXPECT_TRUE(eventually(data, "SELECT state || '|' || error_code || '|' || error_message FROM render_queue WHERE job_id='j2'",
                         "failed|EXECUTOR_ERROR|RENDER_UNAVAILABLE · rendering clips is not available in this version yet"))
      << app.output();

  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", {{"Host", host}}, 401},
      {"wrong token", {{"Host", host}, {"Authorization", "Bearer " + std::string(64, 'a')}}, 401},
      {"foreign host", {{"Host", "evil.example:" + std::to_string(port)}, {"Authorization", "Bearer " + token}}, 401},
      {"foreign origin",
       {{"Host", host}, {"Origin", "http://evil.example"}, {"Authorization", "Bearer " + token}},
       401},
      {"right token", {{"Host", host}, {"Authorization", "Bearer " + token}}, 200},
  };
  for (const auto& c : cases) {
    auto reply = mcp_post(static_cast<uint16_t>(port), ping, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (c.status == 401) {
      EXPECT_EQ(reply.body.find("result"), std::string::npos) << c.name;
    }
  }
  auto init = mcp_post(static_cast<uint16_t>(port),
                       R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
                       {{"Host", host}, {"Authorization", "Bearer " + token}});
  EXPECT_EQ(init.status, 200);
  EXPECT_NE(init.body.find("\"result\""), std::string::npos) << init.body;

  EXPECT_EQ(app.stop(SIGTERM), 0) << app.output();
}

TEST(DesktopStart, ASecondLaunchExitsAndTheFirstIsAsked) {
  test::TempDir home;
  RunningApp first(home.path());
  ASSERT_TRUE(first.wait_for("mcp: listening on 127.0.0.1:")) << first.output();
  auto second_home = home.path();
  RunningApp second(second_home / ".", {});
  // The second launch shares the home, so it finds the first instance.
  int status = 0;
  for (int i = 0; i < 200 && ::waitpid(second.pid(), &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(first.wait_for("second launch")) << first.output();
  EXPECT_EQ(first.stop(SIGINT), 0);
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

// Signs in as the page does (the launch address sets the session cookie) and
// calls one IPC command through the real endpoint.
struct PageSession {
  uint16_t port = 0;
  std::string origin;
  std::string cookie;

  static PageSession open(const std::filesystem::path& data) {
    std::ifstream in(data / "shell-sign-in-url");
    std::string url;
    std::getline(in, url);
    PageSession s;
    auto host_start = url.find("://") + 3;
    auto path_start = url.find('/', host_start);
    s.origin = url.substr(0, path_start);
    auto host = url.substr(host_start, path_start - host_start);
    s.port = static_cast<uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    test::HttpCall call;
    call.target = url.substr(path_start);
    call.headers = {{"Host", host}};
    auto reply = test::http_call(s.port, call);
    auto set_cookie = reply.headers["set-cookie"];
    s.cookie = set_cookie.substr(0, set_cookie.find(';'));
    return s;
  }

  test::HttpReply invoke(const std::string& command, const std::string& body) const {
    test::HttpCall call;
    call.method = "POST";
    call.target = "/ipc/" + command;
    call.body = body;
    call.headers = {{"Host", origin.substr(origin.find("://") + 3)},
                    {"Origin", origin},
                    {"Cookie", cookie},
                    {"Content-Type", "application/json"}};
    return test::http_call(port, call);
  }
};

TEST(DesktopStart, PageCommandsAnswerThroughTheRealEndpoint) {
  test::TempDir home;
  RunningApp app(home.path());
  ASSERT_TRUE(app.wait_for("no display; open http://127.0.0.1:")) << app.output();
  auto page = PageSession::open(app.data_dir());
  ASSERT_FALSE(page.cookie.empty());

  auto state = page.invoke("app_update_state", "{}");
  EXPECT_EQ(state.status, 200);
  auto body = nlohmann::json::parse(state.body);
  EXPECT_EQ(body["ok"], true) << state.body;
  EXPECT_EQ(body["value"]["phase"], "idle") << state.body;

  auto tasks = page.invoke("recovery_tasks", "{}");
  EXPECT_EQ(nlohmann::json::parse(tasks.body), (nlohmann::json{{"ok", true}, {"value", nlohmann::json::array()}}));

  auto bad = page.invoke("recovery_action", R"({"operationId":7})");
  auto bad_body = nlohmann::json::parse(bad.body);
  EXPECT_EQ(bad_body["ok"], false);
  EXPECT_EQ(bad_body["error"],
            "invalid args `operationId` for command `recovery_action`: invalid type: integer `7`, expected a string")
      << bad.body;

  auto no_files = page.invoke("copy_dropped_files", R"({"paths":[],"date":"2026-12-17"})");
  auto no_files_body = nlohmann::json::parse(no_files.body);
  EXPECT_EQ(no_files_body["error"]["message"], "invalid: ไม่มีไฟล์ให้คัดลอก") << no_files.body;

  // The registry's coded errors, from the running program.
  auto refused = [](const std::string& message) {
    return R"({"ok":false,"error":{"code":"INVALID","message":")" + message + "\"}}";
  };
  // A name not taken and an argument that cannot be read are plain texts.
  EXPECT_EQ(page.invoke("no_such_command", "{}").body, R"({"ok":false,"error":"Command no_such_command not found"})");
  EXPECT_EQ(page.invoke("ai_job", R"({"jobId":"a","jobId":"b"})").body,
            R"({"ok":false,"error":"invalid args `jobId` for command `ai_job`: duplicate field `jobId`"})");
  const std::string deep = R"({"projectId":"p","x":)" + std::string(129, '[') + std::string(129, ']') + "}";
  EXPECT_EQ(page.invoke("ai_jobs", deep).body, refused("invalid: command arguments are nested too deeply"));

  // Without the session cookie nothing runs.
  test::HttpCall anonymous;
  anonymous.method = "POST";
  anonymous.target = "/ipc/app_update_state";
  anonymous.headers = {{"Host", page.origin.substr(page.origin.find("://") + 3)}, {"Origin", page.origin},
                       {"Content-Type", "application/json"}};
  anonymous.body = "{}";
  EXPECT_EQ(test::http_call(page.port, anonymous).status, 401);

  EXPECT_EQ(app.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace tovra
