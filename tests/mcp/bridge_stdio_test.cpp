// The bridge's reading loop on pipes, inside the test: local answers, batches,
// eight workers at most, and the end of input while a call waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "mcp/bridge_fixture.hpp"
#include "mcp/bridge_stdio.hpp"
#include "mcp/tool_call.hpp"
#include "support/tls_server.hpp"

namespace tovra::mcp::bridge {
namespace {

using namespace std::chrono_literals;
using test::TlsReply;
using test::TlsRequest;

class BridgeStdio : public ::testing::Test {
 protected:
  void SetUp() override {
    CLOSING = false;
    clear_last_launch();
    ASSERT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out_, O_CLOEXEC), 0);
    options.in_fd = in_[0];
    options.out_fd = out_[1];
    options.agent = "claude";
    options.data_dir = dir.path() / "app.tovra.desktop";
    options.forward.limits = test::quick_limits();
    options.forward.spawn = [this]() -> std::expected<void, std::string> {
      ++spawns;
      return {};
    };
  }
  void TearDown() override {
    close_input();
    if (server.joinable()) server.join();
    for (int fd : {in_[0], out_[0], out_[1]})
      if (fd >= 0) ::close(fd);
    CLOSING = false;
    clear_last_launch();
  }
  void start() {
    server = std::thread([this] {
      serve(options);
      served = true;
    });
  }
  void send(const std::string& text) { ASSERT_EQ(::write(in_[1], text.data(), text.size()), ssize_t(text.size())); }
  void close_input() {
    if (in_[1] >= 0) ::close(in_[1]);
    in_[1] = -1;
  }
  std::optional<nlohmann::json> line(std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        auto text = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return nlohmann::json::parse(text);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::read(out_[0], buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer.append(buf, static_cast<size_t>(n));
    }
  }

  test::TempDir dir;
  ServeOptions options;
  std::thread server;
  std::atomic<bool> served{false};
  std::atomic<int> spawns{0};
  std::string buffer;
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
};

TEST_F(BridgeStdio, ABatchGivesOneLinePerReplyAndNotificationsNothing) {
  test::FakeApp app;
  test::store_creds(options.data_dir, app.port(), "t");
  start();
  send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
       R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_project"}}])"
       "\n\n   \n[]\n"
       R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"get_project"}})"
       "\n");
  EXPECT_EQ(line()->dump(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  auto call = line();
  ASSERT_TRUE(call);
  EXPECT_EQ((*call)["id"], 7);
  EXPECT_EQ((*call)["result"]["content"][0]["text"], "done");
  EXPECT_FALSE(line(300ms).has_value());  // the blank lines, the empty batch and the call without id
  EXPECT_EQ(app.calls.load(), 1);
}

TEST_F(BridgeStdio, NineSlowCallsForwardEightAndRefuseTheNinthWhileLocalAnswersGoOn) {
  test::FakeApp app;
  test::store_creds(options.data_dir, app.port(), "t");
  auto hold = std::make_shared<test::Hold>();
  app.on_call = [hold](const TlsRequest& r) {
    auto id = nlohmann::json::parse(r.body)["id"];
    auto reply = TlsReply::json(nlohmann::json{{"id", id}, {"jsonrpc", "2.0"}, {"result", {{"ok", true}}}}.dump());
    reply.hold = hold;
    return reply;
  };
  start();
  std::string nine;
  for (int i = 1; i <= 9; ++i)
    nine += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":"get_project"}})" + "\n";
  send(nine);
  auto refused = line();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, error_reply(9, -32000, "โทฟรากำลังทำคำสั่งค้างอยู่ 8 รายการ รอให้เสร็จก่อนแล้วสั่งใหม่"));
  // The reading thread never waits for the application.
  send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})" "\n");
  EXPECT_EQ(line()->dump(), R"({"id":"p","jsonrpc":"2.0","result":{}})");
  for (int i = 0; i < 100 && app.calls.load() < 8; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(app.calls.load(), 8);
  hold->release();
  std::set<int> ids;
  for (int i = 0; i < 8; ++i) {
    auto r = line();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["result"]["ok"], true);
    ids.insert((*r)["id"].get<int>());
  }
  EXPECT_EQ(ids, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Finished workers make room again.
  send(R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"get_project"}})" "\n");
  EXPECT_EQ((*line())["id"], 10);
}

TEST_F(BridgeStdio, InputClosedWhileACallWaitsGivesTheChatClosedReply) {
  test::FakeApp app;
  test::store_creds(options.data_dir, app.port(), "t");
  app.on_ping = [](const TlsRequest&) { return TlsReply::json("tovra busy, retry", 503); };
  options.forward.limits.busy_limit = 30s;
  start();
  send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_project"}})" "\n");
  for (int i = 0; i < 100 && app.pings.load() < 2; ++i) std::this_thread::sleep_for(20ms);
  const auto closed = std::chrono::steady_clock::now();
  close_input();
  auto r = line();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, error_reply(5, -32000, "แชตปิดก่อนที่คำสั่งจะถูกส่ง คำสั่งนี้ไม่ได้ทำ"));
  server.join();
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 3500ms);
  EXPECT_EQ(app.calls.load(), 0);
  EXPECT_EQ(spawns.load(), 0);
}

TEST_F(BridgeStdio, BadLinesGetTheirErrorsAndTheNextLineIsRead) {
  options.grace = 100ms;
  start();
  std::string exact = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")";
  exact += std::string(16 * 1024 * 1024 - exact.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), 16u * 1024 * 1024);
  std::thread writer([&] {
    send(exact + "\n");
    send(exact + "x\n");
    send("\xff\xfe\n{oops\n");
    send(R"({"jsonrpc":"2.0","id":null,"method":"nope"})" "\n");
    send(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"clientInfo":{"name":"Claude Desktop","version":"1.2"}}})" "\n");
    send(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})" "\n");
    send(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");  // the last line has no line feed
    close_input();
  });
  EXPECT_EQ(line(10s)->dump(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(*line(10s), error_reply(nullptr, -32600, "คำขอใหญ่เกิน 16 MB"));
  EXPECT_EQ(*line(), error_reply(nullptr, -32700, "parse error: invalid UTF-8"));
  EXPECT_EQ(*line(), error_reply(nullptr, -32700, "parse error"));
  EXPECT_EQ(line()->dump(), R"({"error":{"code":-32601,"message":"method not found: nope"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ((*line())["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(client_label(), "Claude Desktop/1.2");
  EXPECT_EQ((*line())["result"]["tools"], mcp::external_tool_definitions());
  EXPECT_EQ((*line())["id"], 5);
  writer.join();
}

}  // namespace
}  // namespace tovra::mcp::bridge
