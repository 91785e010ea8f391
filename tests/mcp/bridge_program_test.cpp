// The bridge as outside clients run it: `build/tovra --mcp` on pipes, with the
// application closed, started by the bridge itself (headless, in a private
// data folder), and scripted.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/run_binary.hpp"
#include "db/sqlite.hpp"
#include "http/client.hpp"
#include "mcp/bridge_fixture.hpp"
#include "support/build_paths.hpp"

namespace tovra::mcp::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string program() { return std::string(test::binary_dir()) + "/tovra"; }

// `tovra --mcp --agent <agent>` with its pipes held by the test.
class BridgeProcess {
 public:
  BridgeProcess(const std::map<std::string, std::string>& env, const std::string& agent = "claude") {
    std::vector<std::string> argv_s{program(), "--mcp", "--agent", agent};
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s{"PATH=/usr/bin:/bin"};
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (::posix_spawn(&pid_, argv_s[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~BridgeProcess() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_})
      if (fd >= 0) ::close(fd);
  }
  pid_t pid() const { return pid_; }
  void send(const std::string& line) { (void)!::write(in_, line.data(), line.size()); }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  std::optional<nlohmann::json> line(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        auto text = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return nlohmann::json::parse(text);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  // The exit status, or -1 when it does not end within `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  std::string error_output() {
    std::string all;
    char buf[4096];
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(err_, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string buffer_;
};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The desktop applications (the program without arguments) whose environment
// names this data root.
std::vector<pid_t> apps_on(const std::filesystem::path& xdg) {
  std::vector<pid_t> found;
  const std::string marker = "XDG_DATA_HOME=" + xdg.string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto cmdline = read_text(entry.path() / "cmdline");
    if (cmdline != program() + std::string(1, '\0')) continue;
    auto environ_text = read_text(entry.path() / "environ");
    std::string var;
    std::istringstream vars(environ_text);
    while (std::getline(vars, var, '\0'))
      if (var == marker) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";

TEST(BridgeProgram, WithTheApplicationClosedPingInitializeAndToolsListAreAnsweredAndStandardErrorHoldsTheBanner) {
  test::TempDir dir;
  const auto xdg = dir.path() / "xdg";
  auto r = test::run_tovra({"--mcp", "--agent", "claude"}, {{"XDG_DATA_HOME", xdg.string()}}, kPing);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(r.err, "tovra --mcp: พร้อม (agent=claude, data=" + (xdg / "app.tovra.desktop").string() + ")\n");

  r = test::run_tovra({"--mcp"}, {{"XDG_DATA_HOME", xdg.string()}},
                      R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n"
                      R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})" "\n");
  std::istringstream lines(r.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  auto init = nlohmann::json::parse(first);
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  // 2,793 characters (Unicode scalar values) of the endpoint's own text.
  auto instructions = init["result"]["instructions"].get<std::string>();
  size_t chars = 0;
  for (unsigned char c : instructions) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 2793u);
  std::vector<std::string> names;
  const auto listed = nlohmann::json::parse(second);
  for (const auto& tool : listed["result"]["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"handshake", "list_projects", "get_project", "list_tovra_skills",
                                             "read_tovra_skill", "get_tovra_runtime"}));
  EXPECT_EQ(r.err, "tovra --mcp: พร้อม (agent=unknown, data=" + (xdg / "app.tovra.desktop").string() + ")\n");
  EXPECT_FALSE(std::filesystem::exists(xdg)) << "answering locally creates nothing";
}

TEST(BridgeProgram, InputClosedWhileACallWaitsEndsWithTheChatClosedReplyAndExitZero) {
  test::TempDir dir;
  const auto xdg = dir.path() / "xdg";
  test::FakeApp app;
  app.on_ping = [](const test::TlsRequest&) { return test::TlsReply::json("tovra busy, retry", 503); };
  test::store_creds(xdg / "app.tovra.desktop", app.port(), "t");
  BridgeProcess bridge({{"XDG_DATA_HOME", xdg.string()}});
  bridge.send(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_project"}})" "\n");
  for (int i = 0; i < 250 && app.pings.load() < 2; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(app.pings.load(), 2);
  const auto closed = Clock::now();
  bridge.close_input();
  auto reply = bridge.line(5s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, error_reply(4, -32000, "แชตปิดก่อนที่คำสั่งจะถูกส่ง คำสั่งนี้ไม่ได้ทำ"));
  EXPECT_EQ(bridge.wait_exit(5s), 0);
  EXPECT_LT(Clock::now() - closed, 3500ms);
  EXPECT_EQ(app.calls.load(), 0);
}

TEST(BridgeProgram, ACallStartsTheClosedApplicationHeadlessAndASecondBridgeFindsItRunning) {
  test::TempDir dir;
  const auto home = dir.path() / "home";
  const auto xdg = dir.path() / "xdg";
  std::filesystem::create_directories(home);
  const std::map<std::string, std::string> env{
      {"HOME", home.string()}, {"XDG_DATA_HOME", xdg.string()}, {"TOVRA_NO_UPDATE", "1"}};
  const std::string handshake =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"handshake","arguments":{}}})" "\n";
  std::vector<pid_t> apps;
  struct StopApps {
    std::vector<pid_t>* apps;
    ~StopApps() {
      for (pid_t pid : *apps) ::kill(pid, SIGKILL);
    }
  } stop{&apps};

  EXPECT_EQ(test::run_tovra({"--mcp-check", "--agent", "claude"}, env).exit_code, 2);
  EXPECT_EQ(nlohmann::json::parse(test::run_tovra({"--mcp-diagnose"}, env).out)["status"], "credentials_unavailable");

  const auto t0 = Clock::now();
  BridgeProcess first(env);
  first.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":{"name":"Claude Desktop","version":"1.2"}}})" "\n");
  ASSERT_TRUE(first.line(5s));
  first.send(handshake);
  auto answer = first.line(45s);
  apps = apps_on(xdg);
  ASSERT_TRUE(answer) << "no answer within 45 s: " << first.error_output();
  EXPECT_LT(Clock::now() - t0, 45s);
  EXPECT_EQ((*answer)["id"], 1);
  ASSERT_TRUE(answer->contains("result")) << *answer;
  EXPECT_EQ((*answer)["result"]["content"][0]["type"], "text");
  ASSERT_EQ(apps.size(), 1u);
  // Started in a session of its own, its streams on /dev/null, none of the bridge's pipes.
  const auto proc = std::filesystem::path("/proc") / std::to_string(apps[0]);
  EXPECT_EQ(::getsid(apps[0]), apps[0]);
  for (const char* fd : {"0", "1", "2"})
    EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / fd).string(), "/dev/null") << fd;
  for (const auto& fd : std::filesystem::directory_iterator(proc / "fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.starts_with("pipe:")) {
      // The application's own pipes are fine; the bridge's are not.
      for (const auto& bridge_fd : std::filesystem::directory_iterator(std::filesystem::path("/proc") /
                                                                          std::to_string(first.pid()) / "fd"))
        EXPECT_NE(std::filesystem::read_symlink(bridge_fd.path(), ec).string(), target) << fd.path();
    }
  }
  EXPECT_NE(first.error_output().find("tovra --mcp: โทฟรายังไม่เคยเปิด/ยังไม่มีฐานข้อมูล กำลังเปิดแอป"),
            std::string::npos);

  // The bridge's list is the application's own list for outside clients.
  const auto data = xdg / "app.tovra.desktop";
  auto creds = read_creds(data);
  ASSERT_TRUE(creds);
  http::Request list;
  list.method = "POST";
  list.url = "http://127.0.0.1:" + std::to_string(creds->port) + "/mcp";
  list.headers = {{"Authorization", "Bearer " + creds->token}, {"Content-Type", "application/json"}};
  list.body = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  auto direct = http::send(list);
  ASSERT_TRUE(direct.has_value());
  first.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n");
  EXPECT_EQ(*first.line(5s), nlohmann::json::parse(direct->body));

  EXPECT_EQ(test::run_tovra({"--mcp-check", "--agent", "claude"}, env).exit_code, 0);
  auto diag = nlohmann::json::parse(test::run_tovra({"--mcp-diagnose"}, env).out);
  EXPECT_EQ(diag["status"], "ready");
  EXPECT_EQ(diag["port"], creds->port);

  // A second bridge within the minute reaches the same application.
  BridgeProcess second(env, "codex");
  second.send(handshake);
  auto again = second.line(20s);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->contains("result")) << *again;
  EXPECT_EQ(apps_on(xdg), apps);
  first.close_input();
  second.close_input();
  EXPECT_EQ(first.wait_exit(5s), 0);
  EXPECT_EQ(second.wait_exit(5s), 0);

  // The application outlives its bridges; the test stops it by its pid.
  ASSERT_EQ(::kill(apps[0], 0), 0);
  ::kill(apps[0], SIGTERM);
  for (int i = 0; i < 500 && ::kill(apps[0], 0) == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(test::run_tovra({"--mcp-check", "--agent", "claude"}, env).exit_code, 2);
  EXPECT_EQ(nlohmann::json::parse(test::run_tovra({"--mcp-diagnose"}, env).out)["status"], "app_not_running");
}

}  // namespace
}  // namespace tovra::mcp::bridge
