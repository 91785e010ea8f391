#include "mcp/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "../shell/loopback_client.hpp"
#include "json/source.hpp"
#include "mcp/auth.hpp"
#include "net/bind.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::mcp {
namespace {

using test::HttpCall;

HttpCall mcp_call(uint16_t port, const std::string& token, const std::string& body) {
  HttpCall call;
  call.method = "POST";
  call.target = "/mcp";
  call.headers = {{"Host", "127.0.0.1:" + std::to_string(port)},
                  {"Content-Type", "application/json"},
                  {"Authorization", "Bearer " + token}};
  call.body = body;
  return call;
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

TEST(McpAuth, LoopbackHostAndOriginRules) {
  struct Case {
    const char* host;
    bool ok;
  } hosts[] = {{"127.0.0.1:4000", true}, {"localhost:4000", true},  {"LOCALHOST:4000", true},
               {"[::1]:4000", true},     {"127.0.0.1:4001", false}, {"127.0.0.1", false},
               {"evil.example:4000", false}, {"127.0.0.1.evil.example:4000", false}, {"", false},
               {"127.0.0.1:4000x", false},   {"127.0.0.2:4000", false}};
  for (const auto& c : hosts) EXPECT_EQ(auth::is_loopback_host(c.host, 4000), c.ok) << c.host;
  EXPECT_TRUE(auth::is_loopback_host("localhost", 80));
  EXPECT_TRUE(auth::is_loopback_origin("http://127.0.0.1:4000", 4000));
  EXPECT_TRUE(auth::is_loopback_origin("http://localhost:4000", 4000));
  for (const char* origin : {"null", "http://evil.example", "https://127.0.0.1:4000", "http://127.0.0.1:4000/x",
                             "http://user@127.0.0.1:4000", "http://127.0.0.1:4001"})
    EXPECT_FALSE(auth::is_loopback_origin(origin, 4000)) << origin;
}

TEST(McpAuth, SecretsCompareWholeAndEmptyNeverMatches) {
  EXPECT_TRUE(auth::secrets_equal("abc", "abc"));
  EXPECT_FALSE(auth::secrets_equal("abd", "abc"));
  EXPECT_FALSE(auth::secrets_equal("ab", "abc"));
  EXPECT_FALSE(auth::secrets_equal("abcd", "abc"));
  EXPECT_FALSE(auth::secrets_equal("", ""));
  EXPECT_FALSE(auth::secrets_equal("x", ""));
  EXPECT_EQ(tovra::test::ok(auth::bearer_token("Bearer tok")), "tok");
  EXPECT_EQ(tovra::test::ok(auth::bearer_token("bearer  tok ")), "tok");
  EXPECT_FALSE(auth::bearer_token("Basic dG9r").has_value());
}

class McpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = server_.start(0, token_);
    ASSERT_TRUE(port) << port.error().display();
    port_ = *port;
  }
  std::string token_ = "0123456789abcdef";
  McpServer server_;
  uint16_t port_ = 0;
};

TEST_F(McpServerTest, RefusesEveryCallerWithoutTheTokenOrFromAForeignPage) {
  struct Case {
    const char* what;
    std::function<void(HttpCall&)> change;
  };
  std::vector<Case> cases = {
      {"no token", [](HttpCall& c) { c.headers.erase("Authorization"); }},
      {"wrong token", [](HttpCall& c) { c.headers["Authorization"] = "Bearer 0123456789abcdeX"; }},
      {"token prefix", [](HttpCall& c) { c.headers["Authorization"] = "Bearer 0123456789abcde"; }},
      {"empty bearer", [](HttpCall& c) { c.headers["Authorization"] = "Bearer "; }},
      {"basic auth", [](HttpCall& c) { c.headers["Authorization"] = "Basic MDEyMw=="; }},
      {"foreign host", [](HttpCall& c) { c.headers["Host"] = "evil.example"; }},
      {"rebinding host", [&](HttpCall& c) { c.headers["Host"] = "evil.example:" + std::to_string(port_); }},
      {"foreign origin", [](HttpCall& c) { c.headers["Origin"] = "http://evil.example"; }},
      {"null origin", [](HttpCall& c) { c.headers["Origin"] = "null"; }},
  };
  for (const auto& c : cases) {
    HttpCall call = mcp_call(port_, token_, kPing);
    c.change(call);
    auto reply = test::http_call(port_, call);
    EXPECT_EQ(reply.status, 401) << c.what;
    EXPECT_EQ(reply.body, "unauthorized") << c.what;
  }
}

TEST_F(McpServerTest, AnswersPingAndInitialize) {
  auto ping = test::http_call(port_, mcp_call(port_, token_, kPing));
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");

  auto init = test::http_call(
      port_, mcp_call(port_, token_,
                      R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                      R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
  auto result = test::ok(json::parse(init.body));
  EXPECT_EQ(result["id"], "a");
  EXPECT_EQ(result["result"]["protocolVersion"], "2025-03-26");
  EXPECT_EQ(result["result"]["serverInfo"]["name"], "tovra");
  EXPECT_EQ(result["result"]["serverInfo"]["version"], "0.4.0");
  EXPECT_TRUE(result["result"]["capabilities"].contains("tools"));

  auto notified = test::http_call(port_, mcp_call(port_, token_, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_EQ(notified.status, 202);
  EXPECT_EQ(notified.body, "");
  auto unknown = test::ok(json::parse(test::http_call(port_, mcp_call(port_, token_, R"({"jsonrpc":"2.0","id":2,"method":"nope"})")).body));
  EXPECT_EQ(unknown["error"]["code"], -32601);
  auto garbage = test::ok(json::parse(test::http_call(port_, mcp_call(port_, token_, "{")).body));
  EXPECT_EQ(garbage["error"]["code"], -32700);
  auto local_origin = mcp_call(port_, token_, kPing);
  local_origin.headers["Origin"] = "http://localhost:" + std::to_string(port_);
  EXPECT_EQ(test::http_call(port_, local_origin).status, 200);
}

TEST(McpServerStart, EmptyTokenAuthorisesNobody) {
  McpServer server;
  auto port = server.start(0, "");
  ASSERT_TRUE(port);
  EXPECT_EQ(test::http_call(*port, mcp_call(*port, "", kPing)).status, 401);
}

TEST(McpServerStart, TakenPortFallsBackToAFreeOneAndStoresIt) {
  boost::asio::io_context io;
  auto taken = net::bind_loopback(io, 0);
  ASSERT_TRUE(taken);
  uint16_t busy = taken->local_endpoint().port();
  auto again = net::bind_loopback(io, busy);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().address_in_use);

  std::vector<uint16_t> stored;
  auto listening = std::make_shared<std::atomic<bool>>(false);
  McpServer server;
  ServerOptions options;
  options.port_hint = busy;
  options.token = "t0k";
  options.persist_port = [&](uint16_t port) -> Result<void> {
    stored.push_back(port);
    return {};
  };
  options.listening = listening;
  auto port = server.start(options);
  ASSERT_TRUE(port);
  EXPECT_NE(*port, busy);
  EXPECT_EQ(stored, std::vector<uint16_t>{*port});
  EXPECT_TRUE(listening->load());
  EXPECT_EQ(test::http_call(*port, mcp_call(*port, "t0k", kPing)).status, 200);
  server.stop();
  EXPECT_FALSE(listening->load());
}

TEST(McpServerStart, PortThatCannotBeStoredIsNeverServed) {
  McpServer server;
  ServerOptions options;
  options.token = "t0k";
  uint16_t tried = 0;
  options.persist_port = [&](uint16_t port) -> Result<void> {
    tried = port;
    return fail(AppError::db("database is locked", 5));
  };
  auto port = server.start(options);
  ASSERT_FALSE(port);
  ASSERT_NE(tried, 0);
  // Nothing listens there any more.
  boost::asio::io_context io;
  EXPECT_TRUE(net::bind_loopback(io, tried).has_value());
}

// A body nested far deeper than the reader allows, around the given fields.
std::string deeply_nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(McpServerTest, MalformedAndDeeplyNestedBodiesGetCodedErrorsAndTheServerStaysUp) {
  struct Case {
    const char* what;
    std::string body;
    std::string answer;
  } cases[] = {
      {"nested params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + deeply_nested(200000) + "}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"nested id", R"({"jsonrpc":"2.0","method":"ping","id":)" + deeply_nested(200000) + "}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"nested body", deeply_nested(200000),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"one level too deep", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + deeply_nested(127) + "}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"version not a string", R"({"jsonrpc":2,"id":3,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {"id an array", R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {"params as deep as allowed", R"({"jsonrpc":"2.0","id":4,"method":"ping","params":)" + deeply_nested(126) + "}",
       R"({"jsonrpc":"2.0","id":4,"result":{}})"},
  };
  for (const auto& c : cases) {
    auto reply = test::http_call(port_, mcp_call(port_, token_, c.body));
    EXPECT_EQ(reply.status, 200) << c.what;
    EXPECT_EQ(reply.body, c.answer) << c.what;
    EXPECT_EQ(test::http_call(port_, mcp_call(port_, token_, kPing)).body, R"({"jsonrpc":"2.0","id":1,"result":{}})")
        << c.what;
  }
}

TEST(McpServerPool, PingAnswersWhileASlowMethodHoldsThePool) {
  std::latch release(1);
  std::atomic<int> entered{0};
  McpServer server;
  server.add_method("slow", [&](const nlohmann::json& params) -> Result<std::string> {
    entered.fetch_add(1);
    entered.notify_all();
    release.wait();
    return R"({"echo":)" + std::to_string(params.at("n").get<int>()) + "}";
  });
  ServerOptions options;
  options.token = "t0k";
  options.method_threads = 1;
  options.max_calls = 1;
  uint16_t port = test::ok(server.start(options));

  auto slow_call = [&](int n) {
    return test::http_call(port, mcp_call(port, "t0k",
                                          R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
                                              R"(,"method":"slow","params":{"n":)" + std::to_string(n) + "}}"));
  };
  // The only method thread is held, and the one call allowed is taken.
  test::HttpReply first;
  std::jthread a([&] { first = slow_call(1); });
  entered.wait(0);

  // A second call is turned away at once, and ping answers while the slow
  // method is still held (a ping queued behind it would never return, since
  // the slow one is released only afterwards).
  auto second = slow_call(2);
  auto ping = test::http_call(port, mcp_call(port, "t0k", kPing));
  EXPECT_EQ(entered.load(), 1);
  release.count_down();
  a.join();
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_EQ(second.body,
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"busy: too many calls in progress, try again shortly"}})");
  EXPECT_EQ(first.body, R"({"jsonrpc":"2.0","id":1,"result":{"echo":1}})");
  // Once the slow call ended, methods run again.
  EXPECT_EQ(slow_call(3).body, R"({"jsonrpc":"2.0","id":3,"result":{"echo":3}})");
}

ServerOptions options(std::string token) {
  ServerOptions out;
  out.token = std::move(token);
  return out;
}

TEST(McpServerStart, StartAfterWaitsAndStopEndsTheWaitingThread) {
  std::atomic<bool> waiting{false};
  {
    McpServer server;
    server.start_after(
        [&](std::stop_token stop) {
          waiting = true;
          while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        options("t0k"));
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.stop();  // ends the wait; nothing was started
    EXPECT_EQ(server.open_connections(), 0u);
  }
  std::latch go(1);
  auto listening = std::make_shared<std::atomic<bool>>(false);
  McpServer server;
  std::atomic<uint16_t> stored{0};
  ServerOptions watched = options("t0k");
  watched.persist_port = [&](uint16_t port) -> Result<void> {
    stored = port;
    return {};
  };
  watched.listening = listening;
  server.start_after([&](std::stop_token) { go.wait(); }, watched);
  EXPECT_FALSE(listening->load());
  go.count_down();
  while (!listening->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(test::http_call(stored, mcp_call(stored, "t0k", kPing)).status, 200);
}

}  // namespace
}  // namespace tovra::mcp
