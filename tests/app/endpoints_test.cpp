// The running program's endpoints under hostile input: deeply nested JSON,
// crowds of idle connections, exhausted descriptors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/run_binary.hpp"
#include "app/running_app.hpp"
#include "db/sqlite.hpp"
#include "json/source.hpp"
#include "shell/loopback_client.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using test::ok;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong =
    R"({"id":1,"jsonrpc":"2.0","result":{"bridge_protocol":2,"server_version":"0.4.0","tovra_profile":"app.tovra.desktop"}})";

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

using test::connect_raw;

// Descriptors this process may open: as many as the hard limit allows.
size_t raise_own_descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : size_t(limit.rlim_cur);
}

// User plus system CPU seconds a process has used.
double cpu_seconds_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

int highest_descriptor_of(pid_t pid) {
  int highest = 0;
  if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
    ::closedir(dir);
  }
  return highest;
}

class RunningEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program starts with the soft descriptor limit a desktop session
    // usually gives (1024), whatever this test process has.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    rlimit desktop = own;
    desktop.rlim_cur = std::min<rlim_t>(1024, own.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &desktop);
    app_.emplace(home_.path());
    ::setrlimit(RLIMIT_NOFILE, &own);
    ASSERT_TRUE(app_->wait_for("mcp: listening on 127.0.0.1:")) << app_->output();
    auto conn = ok(db::Connection::open_readonly(app_->data_dir() / "control.sqlite3"));
    auto row = ok(conn.query_row("SELECT mcp_port, mcp_token FROM app_settings WHERE singleton_id=1",
                                 [](db::Statement& s) { return std::pair(s.int64(0), s.text(1)); }));
    port_ = static_cast<uint16_t>(row.first);
    token_ = row.second;
  }

  test::HttpReply mcp(const std::string& body) const {
    test::HttpCall call;
    call.method = "POST";
    call.target = "/mcp";
    call.body = body;
    call.headers = {{"Host", "127.0.0.1:" + std::to_string(port_)},
                    {"Authorization", "Bearer " + token_},
                    {"Content-Type", "application/json"}};
    try {
      return test::http_call(port_, call);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << app_->output();
      return {};
    }
  }

  // The page endpoint answers (a request without the session cookie is refused).
  int page_status() const {
    std::ifstream in(app_->data_dir() / "shell-sign-in-url");
    std::string url;
    std::getline(in, url);
    auto host_start = url.find("://") + 3;
    auto host = url.substr(host_start, url.find('/', host_start) - host_start);
    test::HttpCall call;
    call.target = "/index.html";
    call.headers = {{"Host", host}};
    return test::http_call(static_cast<uint16_t>(std::stoi(host.substr(host.find(':') + 1))), call).status;
  }

  test::TempDir home_;
  std::optional<test::RunningApp> app_;
  uint16_t port_ = 0;
  std::string token_;
};

TEST_F(RunningEndpoints, DeeplyNestedMcpBodiesAreRefusedAndTheProgramKeepsAnswering) {
  const std::string deep_params = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + nested(200000) + "}";
  const std::string deep_id = R"({"jsonrpc":"2.0","method":"ping","id":)" + nested(200000) + "}";
  for (const auto& body : {deep_params, deep_id, nested(200000)}) {
    auto reply = mcp(body);
    EXPECT_EQ(reply.status, 200);
    auto answer = ok(json::parse(reply.body));
    EXPECT_EQ(answer["error"]["code"], -32700) << reply.body;
    EXPECT_EQ(mcp(kPing).body, kPong);
  }
  EXPECT_EQ(app_->stop(SIGTERM), 0) << app_->output();
}

TEST_F(RunningEndpoints, FiveThousandIdleConnectionsThenAPingAnswersWithinASecond) {
  if (raise_own_descriptor_limit() < 5200) GTEST_SKIP() << "this machine's descriptor limit is below 5,200";
  std::vector<int> idle;
  for (int i = 0; i < 5000; ++i) {
    int fd = connect_raw(port_);
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
  }
  auto started = std::chrono::steady_clock::now();
  auto reply = mcp(kPing);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(reply.body, kPong);
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // The page endpoint was not starved either.
  EXPECT_NE(page_status(), 0);
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(app_->stop(SIGTERM), 0) << app_->output();
}

TEST_F(RunningEndpoints, OutOfDescriptorsTheProgramNeitherSpinsNorStopsAnswering) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour sanitizer checks each dynamic type with a pipe of
  // its own; with no descriptor to spare that check fails and it reports a
  // false "invalid vptr" in the program. The shared server's own test of the
  // accept pause still runs under the sanitizers.
  GTEST_SKIP() << "the sanitizers need free descriptors of their own";
#endif
  raise_own_descriptor_limit();
  // Leave the program a handful of free descriptors, then crowd it with idle
  // connections: it must make room for a real request rather than retry
  // accept without end.
  const pid_t pid = app_->pid();
  rlimit saved{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = rlim_t(highest_descriptor_of(pid) + 1 + 8);
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<int> idle;
  for (int i = 0; i < 400; ++i) {
    int fd = connect_raw(port_);
    if (fd >= 0) idle.push_back(fd);
  }
  // A loop retrying accept at once would burn a whole core while the crowd
  // waits; CPU time, unlike wall time, does not grow when the machine is busy.
  double before = cpu_seconds_of(pid);
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds_of(pid) - before, 0.3) << "CPU seconds used in one second";
  ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/fd")) << app_->output();
  EXPECT_EQ(mcp(kPing).body, kPong) << app_->output();
  for (int fd : idle) ::close(fd);
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &saved, nullptr), 0);
  EXPECT_EQ(app_->stop(SIGTERM), 0) << app_->output();
}

TEST(BridgeInput, ADeeplyNestedLineIsRefusedAndTheBridgeKeepsAnswering) {
  test::TempDir dir;
  std::map<std::string, std::string> env{{"XDG_DATA_HOME", (dir.path() / "xdg").string()}};
  std::string input = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + nested(200000) + "}\n" +
                      R"({"jsonrpc":"2.0","method":"ping","id":)" + nested(200000) + "}\n" + nested(200000) + "\n" +
                      R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n";
  auto r = test::run_tovra({"--mcp"}, env, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string refused = R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})";
  EXPECT_EQ(r.out, refused + "\n" + refused + "\n" + refused + "\n" + R"({"id":2,"jsonrpc":"2.0","result":{}})" + "\n");
}

}  // namespace
}  // namespace tovra
