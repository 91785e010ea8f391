// The MCP endpoint over real HTTP on loopback with a temporary control
// database: routing, the body limit, authorisation, the ping deadline, the two
// pools, batches, the four methods and the two gates.
#include "mcp/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "agent_chat/session.hpp"
#include "endpoint_fixture.hpp"
#include "mcp/activity.hpp"
#include "mcp/auth.hpp"
#include "mcp/rpc.hpp"
#include "net/bind.hpp"

using tovra::test::ok;

namespace tovra::mcp {
namespace {

using namespace std::chrono_literals;
using test_support::Endpoint;
using test_support::Headers;
namespace session = agent_chat::session;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong =
    R"({"id":1,"jsonrpc":"2.0","result":{"bridge_protocol":2,"server_version":"0.4.0","tovra_profile":"app.tovra.desktop"}})";
const std::string kList = R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})";

std::string call(const std::string& id, const std::string& tool, const std::string& args = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + args + "}}";
}

// The shell keeps its own stricter rules: its port, no "null" origin.
TEST(ShellAuth, KeepsItsStricterLoopbackRules) {
  EXPECT_TRUE(auth::is_loopback_host("127.0.0.1:4000", 4000));
  EXPECT_FALSE(auth::is_loopback_host("127.0.0.1:4001", 4000));
  EXPECT_FALSE(auth::is_loopback_origin("null", 4000));
  EXPECT_TRUE(auth::secrets_equal("abc", "abc"));
  EXPECT_FALSE(auth::secrets_equal("", ""));
}

TEST(McpLoopbackHost, NormalisesThenComparesExactly) {
  struct Case {
    const char* value;
    bool loopback;
  } cases[] = {
      {"localhost", true},          {"localhost:1", true},        {"127.0.0.1", true},
      {"127.0.0.1:7432", true},     {"[::1]", true},              {"[::1]:7432", true},
      {"  localhost:9  ", true},    {"http://localhost", true},   {"https://127.0.0.1:3/x", true},
      {"http://http://[::1]", true}, {"http://localhost/a/b", true},
      {"LOCALHOST", false},         {"Localhost", false},         {"::1", false},
      {"127.0.0.2", false},         {"localhost.evil.example", false}, {"ws://localhost", false},
      {"", false},                  {"[::1", true},              {"evil.example", false},
      {"https://http://localhost", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.value), c.loopback) << '"' << c.value << '"';
}

TEST(McpEndpoint, RoutesBeforeItAuthorises) {
  Endpoint ep;
  for (const char* path : {"/mcp/", "/MCP", "/", "/mcp2"}) {
    auto reply = ep.post(kPing, {}, path);  // no token at all
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "") << path;
  }
  for (const char* method : {"GET", "HEAD", "OPTIONS", "PUT", "DELETE"}) {
    tovra::test::HttpCall c;
    c.method = method;
    c.target = "/mcp";
    c.headers = ep.headers();
    auto reply = tovra::test::http_call(ep.port(), c);
    EXPECT_EQ(reply.status, 405) << method;
    EXPECT_EQ(reply.headers["allow"], "POST") << method;
    EXPECT_EQ(reply.body, "") << method;
  }
  // A web page's preflight gets 405 and nothing that would let the page go on.
  tovra::test::HttpCall preflight;
  preflight.method = "OPTIONS";
  preflight.target = "/mcp";
  preflight.headers = {{"Host", "127.0.0.1:" + std::to_string(ep.port())},
                       {"Origin", "null"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "authorization,content-type"}};
  auto reply = tovra::test::http_call(ep.port(), preflight);
  EXPECT_EQ(reply.status, 405);
  for (const auto& [name, value] : reply.headers) EXPECT_FALSE(name.starts_with("access-control-")) << name;
  // The query does not change the route.
  EXPECT_EQ(ep.post(kPing, ep.headers(), "/mcp?client=tovra_chat").body, kPong);
}

// Sends `text` on a fresh connection and returns what comes back until the
// server closes it.
std::string raw_exchange(uint16_t port, const std::string& text) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

TEST(McpEndpoint, ReadsTwoMebibytesAndRefusesOneByteMoreBeforeAuthorising) {
  Endpoint ep;
  auto padded = [](size_t size) {
    std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")";
    std::string body = head + std::string(size - head.size() - 2, 'x') + "\"}";
    return body;
  };
  const std::string exact = padded(2'097'152);
  ASSERT_EQ(exact.size(), 2'097'152u);
  auto read = ep.post(exact);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, kPong);
  // One byte more is refused from its announced length, token or not, before
  // the body is sent.
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2097153\r\n\r\n";
  const std::string answer = raw_exchange(ep.port(), head);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer;
}

TEST(McpEndpoint, AuthorisationRules) {
  Endpoint ep;
  const std::string port = std::to_string(ep.port());
  const std::string token = ep.token();
  struct Case {
    const char* what;
    std::function<void(Headers&)> change;
    int status;
  };
  const std::vector<Case> cases = {
      {"as sent", [](Headers&) {}, 200},
      {"no token", [](Headers& h) { h.erase("Authorization"); }, 401},
      {"lower-case scheme", [&](Headers& h) { h["Authorization"] = "bearer " + token; }, 401},
      {"two spaces", [&](Headers& h) { h["Authorization"] = "Bearer  " + token; }, 401},
      {"nothing after the scheme", [](Headers& h) { h["Authorization"] = "Bearer "; }, 401},
      {"token prefix", [&](Headers& h) { h["Authorization"] = "Bearer " + token.substr(1); }, 401},
      {"session prefix on the MCP token", [&](Headers& h) { h["Authorization"] = "Bearer kas_" + token; }, 401},
      {"basic", [](Headers& h) { h["Authorization"] = "Basic dG9rZW4="; }, 401},
      {"no host", [](Headers& h) { h.erase("Host"); }, 401},
      {"host on another port", [](Headers& h) { h["Host"] = "localhost:1"; }, 200},
      {"host Localhost", [](Headers& h) { h["Host"] = "Localhost"; }, 401},
      {"host [::1]", [](Headers& h) { h["Host"] = "[::1]"; }, 200},
      {"rebinding host", [&](Headers& h) { h["Host"] = "evil.example:" + port; }, 401},
      {"origin null", [](Headers& h) { h["Origin"] = "null"; }, 200},
      {"loopback origin", [](Headers& h) { h["Origin"] = "http://localhost:5173"; }, 200},
      {"foreign origin", [](Headers& h) { h["Origin"] = "https://evil.example"; }, 401},
      {"origin Null", [](Headers& h) { h["Origin"] = "Null"; }, 401},
  };
  for (const auto& c : cases) {
    Headers headers = ep.headers();
    c.change(headers);
    auto reply = ep.post(kPing, headers);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    if (c.status == 401) {
      EXPECT_EQ(reply.body, "unauthorized") << c.what;
      EXPECT_EQ(reply.headers["content-type"], "text/plain; charset=utf-8") << c.what;
    }
  }
  // Authorisation comes before the body is looked at.
  Headers none = ep.headers();
  none.erase("Authorization");
  EXPECT_EQ(ep.post("{", none).status, 401);
  auto garbage = ep.post("{");
  EXPECT_EQ(garbage.status, 200);
  EXPECT_EQ(garbage.body, R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");
}

TEST(McpEndpoint, TheStoredTokenIsReadOnEveryCheck) {
  Endpoint ep;
  const std::string old_token = ep.token();
  // A settings reset writes a new token: the old one stops at once.
  ok(ep.control()->write([](db::Connection& c) -> Result<void> {
    TRY(c.execute("UPDATE app_settings SET mcp_token='fresh-token' WHERE singleton_id=1"));
    return {};
  }));
  EXPECT_EQ(ep.post(kPing, ep.headers(old_token)).status, 401);
  EXPECT_EQ(ep.post(kPing, ep.headers("fresh-token")).status, 200);
  // A stored NULL falls back to the token the server was started with.
  ok(ep.control()->write([](db::Connection& c) -> Result<void> {
    TRY(c.execute("UPDATE app_settings SET mcp_token=NULL WHERE singleton_id=1"));
    return {};
  }));
  EXPECT_EQ(ep.post(kPing, ep.headers(old_token)).status, 200);
  EXPECT_EQ(ep.post(kPing, ep.headers("fresh-token")).status, 401);
}

TEST(McpEndpoint, AgentSessionsAuthoriseUntilRevokedOrTheTokenChanges) {
  Endpoint ep(test_support::echo_params);
  auto& registry = session::SessionRegistry::global();
  session::AgentSession chat{.chat_id = "chat-rev-1",
                             .project_id = std::nullopt,
                             .granted_folders = {},
                             .kind = session::ChatAgent{},
                             .model = "m",
                             .mcp_token_fingerprint = session::token_fingerprint(ep.token())};
  const std::string kas = registry.mint(chat);
  session::AgentSession other = chat;
  other.chat_id = "chat-rev-2";
  const std::string kas2 = registry.mint(other);

  // A session caller is "tovra": a "claude" header brings no pairing gate.
  Headers as_claude = ep.headers(kas);
  as_claude["x-tovra-agent"] = "claude";
  auto passed = ep.rpc(call("1", "get_project"), as_claude);
  EXPECT_EQ(passed["result"]["isError"], false) << passed;
  // And may start a run with the in-app approval policy.
  auto in_app = ep.rpc(call("2", "start_run", R"({"approval_policy":"in_app"})"), ep.headers(kas));
  EXPECT_EQ(in_app["result"]["isError"], false) << in_app;

  registry.revoke_chat("chat-rev-1");
  EXPECT_EQ(ep.post(kPing, ep.headers(kas)).status, 401);
  EXPECT_EQ(ep.post(kPing, ep.headers(kas2)).status, 200);
  // A settings reset: sessions minted under the old token stop.
  ok(ep.control()->write([](db::Connection& c) -> Result<void> {
    TRY(c.execute("UPDATE app_settings SET mcp_token='after-reset' WHERE singleton_id=1"));
    return {};
  }));
  EXPECT_EQ(ep.post(kPing, ep.headers(kas2)).status, 401);
  registry.revoke_chat("chat-rev-2");
}

TEST(McpEndpoint, ASinglePingGivesUpAfterAboutOnePointTwoSecondsWhileOthersWait) {
  Endpoint ep;
  std::latch held(1);
  std::jthread holder([&] {
    ep.control()->read([&](db::Connection&) {
      held.count_down();
      std::this_thread::sleep_for(2s);
      return 0;
    });
  });
  held.wait();
  const auto start = std::chrono::steady_clock::now();
  tovra::test::HttpReply list, batch;
  std::jthread lister([&] { list = ep.post(kList); });
  std::jthread batcher([&] { batch = ep.post("[" + kPing + "]"); });
  auto ping = ep.post(kPing);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ping.status, 503);
  EXPECT_EQ(ping.body, "tovra busy, retry");
  EXPECT_GE(took, 1150ms);
  EXPECT_LT(took, 1950ms);
  lister.join();
  batcher.join();
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, R"({"id":7,"jsonrpc":"2.0","result":{"tools":[]}})");
  EXPECT_EQ(batch.status, 200);
  EXPECT_EQ(batch.body, "[" + kPong + "]");
  // A lock released within the limit lets the ping through.
  std::latch short_held(1);
  std::jthread brief([&] {
    ep.control()->read([&](db::Connection&) {
      short_held.count_down();
      std::this_thread::sleep_for(300ms);
      return 0;
    });
  });
  short_held.wait();
  EXPECT_EQ(ep.post(kPing).body, kPong);
}

TEST(McpEndpoint, ASinglePingDoesNotQueueBehindRequestsWaitingForTheDatabase) {
  Endpoint ep;
  std::latch held(1);
  std::jthread holder([&] {
    ep.control()->read([&](db::Connection&) {
      held.count_down();
      std::this_thread::sleep_for(2500ms);
      return 0;
    });
  });
  held.wait();
  std::vector<std::jthread> waiting;
  for (int i = 0; i < 16; ++i) waiting.emplace_back([&] { EXPECT_EQ(ep.post(kList).status, 200); });
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ep.post(kPing).status, 503);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2400ms);
}

// An HTTP/1.0 request without Host, and header values that are not readable text.
TEST(McpEndpoint, UnreadableOrMissingHeadersCountAsAbsent) {
  Endpoint ep(test_support::echo_params);
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  auto request = [&](const std::string& version, const std::string& extra) {
    return "POST /mcp " + version + "\r\n" + extra + "Authorization: Bearer " + ep.token() +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  };
  EXPECT_TRUE(raw_exchange(ep.port(), request("HTTP/1.0", "")).starts_with("HTTP/1.0 401 "));
  EXPECT_TRUE(raw_exchange(ep.port(), request("HTTP/1.0", "Host: localhost\r\n")).starts_with("HTTP/1.0 200 "));
  // A body that cannot be read.
  const std::string chunked = "POST /mcp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n";
  EXPECT_TRUE(raw_exchange(ep.port(), chunked).starts_with("HTTP/1.1 400 "));
  // An unreadable Origin is not checked.
  EXPECT_TRUE(raw_exchange(ep.port(), request("HTTP/1.1", "Host: localhost\r\nOrigin: http://\xe9vil\r\n"))
                  .starts_with("HTTP/1.1 200 "));
}

TEST(McpEndpoint, PingAnswersWhileSlowToolsHoldEveryToolThread) {
  constexpr size_t kThreads = 3;
  std::latch release(1);
  std::atomic<int> entered{0};
  Endpoint ep(
      [&](const McpState& s, const json::Value& params, const std::optional<session::AgentSession>& who) {
        entered.fetch_add(1);
        entered.notify_all();
        release.wait();
        return test_support::echo_params(s, params, who);
      },
      kThreads);
  std::vector<tovra::test::HttpReply> slow(kThreads + 1);
  std::vector<std::jthread> callers;
  for (size_t i = 0; i < slow.size(); ++i)
    callers.emplace_back([&, i] { slow[i] = ep.post(call(std::to_string(i), "slow_tool")); });
  for (int seen = entered.load(); seen < static_cast<int>(kThreads); seen = entered.load()) entered.wait(seen);

  // Every tool thread is held and one more call waits for one; pings, a
  // batch of pings, initialize and tools/list still answer.
  EXPECT_EQ(ep.post(kPing).body, kPong);
  EXPECT_EQ(ep.post("[" + kPing + "," + kPing + "]").status, 200);
  EXPECT_EQ(ep.post(kList).status, 200);
  EXPECT_EQ(ep.rpc(R"({"jsonrpc":"2.0","id":3,"method":"initialize"})")["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(entered.load(), static_cast<int>(kThreads));
  release.count_down();
  callers.clear();
  for (const auto& reply : slow) EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(entered.load(), static_cast<int>(kThreads + 1));
}

TEST(McpEndpoint, BatchesAndNotifications) {
  int runs = 0;
  Endpoint ep([&](const McpState& s, const json::Value& p, const std::optional<session::AgentSession>& w) {
    ++runs;
    return test_support::echo_params(s, p, w);
  });
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;
  };
  const std::string note = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  const std::vector<Case> cases = {
      {"empty batch", "[]", 202, ""},
      {"only notifications", "[" + note + "," + note + "]", 202, ""},
      {"one notification", note, 202, ""},
      {"ping and a notification", "[" + kPing + "," + note + "]", 200, "[" + kPong + "]"},
      {"order of the requests",
       R"([{"jsonrpc":"2.0","id":3,"method":"x"},{"jsonrpc":"2.0","id":1,"method":"y"},{"jsonrpc":"2.0","id":2,"method":"z"}])",
       200,
       R"([{"error":{"code":-32601,"message":"method not found: x"},"id":3,"jsonrpc":"2.0"},)"
       R"({"error":{"code":-32601,"message":"method not found: y"},"id":1,"jsonrpc":"2.0"},)"
       R"({"error":{"code":-32601,"message":"method not found: z"},"id":2,"jsonrpc":"2.0"}])"},
      {"not objects", "[1,\"a\",null]", 202, ""},
      {"method a number", R"({"jsonrpc":"2.0","id":5,"method":5})", 200,
       R"({"error":{"code":-32601,"message":"method not found: "},"id":5,"jsonrpc":"2.0"})"},
      {"initialized with an id", R"({"jsonrpc":"2.0","id":6,"method":"notifications/initialized"})", 200,
       R"({"error":{"code":-32601,"message":"method not found: notifications/initialized"},"id":6,"jsonrpc":"2.0"})"},
      {"no jsonrpc member", R"({"id":"p","method":"ping"})", 200,
       R"({"id":"p","jsonrpc":"2.0","result":{"bridge_protocol":2,"server_version":"0.4.0","tovra_profile":"app.tovra.desktop"}})"},
      {"object id echoed", R"({"jsonrpc":"2.0","id":{"b":1},"method":"nope"})", 200,
       R"({"error":{"code":-32601,"message":"method not found: nope"},"id":{"b":1},"jsonrpc":"2.0"})"},
      {"tools/call without id runs nothing", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"t"}})", 202,
       ""},
  };
  for (const auto& c : cases) {
    auto reply = ep.post(c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.answer) << c.what;
  }
  EXPECT_EQ(runs, 0);
  auto null_id = ep.rpc(R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"t"}})");
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(null_id.contains("id"));
  EXPECT_TRUE(null_id["id"].is_null());
}

TEST(McpEndpoint, InitializeAnswersTheFixedProtocolAndText) {
  Endpoint ep;
  auto init = ep.rpc(
      R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2024-11-05","clientInfo":{"name":"t","version":"1"}}})");
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(init["result"]["capabilities"], json::Value::parse(R"({"tools":{}})"));
  EXPECT_EQ(init["result"]["serverInfo"], json::Value::parse(R"({"name":"tovra","version":"0.4.0"})"));
  const std::string text = init["result"]["instructions"];
  EXPECT_EQ(text.size(), 2793u);
  EXPECT_TRUE(text.starts_with("STORYBOARD REVIEW (read first): "));
  EXPECT_NE(text.find("\n\nCLIP PROPORTION - ASK FIRST: "), std::string::npos);
  EXPECT_NE(text.find("view:\"looks\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("read_tovra_skill rules/<id>."));
  // Keys in byte order, as the compact writer puts them.
  auto raw = ep.post(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})").body;
  EXPECT_TRUE(raw.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":")"))
      << raw.substr(0, 120);
}

TEST(McpEndpoint, ReservedIdentityForCallersWithoutASession) {
  Endpoint ep(test_support::echo_params);
  const std::string reserved =
      R"({"content":[{"text":"AGENT_ID_RESERVED: \"tovra\" is Tovra's built-in AI and cannot be claimed by an )"
      R"(external client. Omit agent_id or use claude/codex, and use approval_policy manual or delegated.",)"
      R"("type":"text"}],"isError":true})";
  Headers as_tovra = ep.headers();
  as_tovra["X-Tovra-Agent"] = "tovra";
  EXPECT_EQ(ep.post(call("1", "get_project"), as_tovra).body,
            R"({"id":1,"jsonrpc":"2.0","result":)" + reserved + "}");
  EXPECT_EQ(ep.post(kList, as_tovra).status, 200);
  EXPECT_EQ(ep.rpc(R"({"jsonrpc":"2.0","id":2,"method":"initialize"})", as_tovra)["result"]["serverInfo"]["name"],
            "tovra");
  EXPECT_EQ(ep.post(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})", as_tovra).status, 202);

  struct Case {
    const char* args;
    bool refused;
  } cases[] = {
      {R"({"agent_id":"claude","approval_policy":"delegated"})", false},
      {R"({"approval_policy":"in_app"})", true},
      {R"({"agent_id":"tovra"})", true},
      {R"({"agent_id":"Tovra"})", false},
  };
  for (const auto& c : cases) {
    auto reply = ep.rpc(call("3", "start_run", c.args));
    EXPECT_EQ(reply["result"]["isError"], c.refused) << c.args;
  }
}

TEST(McpEndpoint, PairingGateForClaudeAndCodex) {
  Endpoint ep(test_support::echo_params);
  Headers claude = ep.headers();
  claude["x-tovra-agent"] = "claude";
  const std::string claude_text =
      "โทฟรายังไม่ได้เชื่อมกับ claude บนเครื่องนี้ (หรือเพิ่งกดรีเซ็ตการตั้งค่า) · ให้ผู้ใช้เปิดโทฟรา → ตั้งค่า → กด "
      "\"เชื่อมต่อ\" ที่ Claude Desktop แล้ววางข้อความที่ได้ในแชตนี้ จากนั้นค่อยสั่งงานต่อ";
  EXPECT_EQ(not_connected_text("claude"), claude_text);
  EXPECT_NE(not_connected_text("codex").find("Codex Desktop"), std::string::npos);

  EXPECT_EQ(ep.rpc(call("1", "handshake"), claude)["result"]["isError"], false);
  EXPECT_EQ(ep.rpc(call("1", "get_capabilities"), claude)["result"]["isError"], false);
  auto gated = ep.rpc(call("2", "list_projects"), claude);
  EXPECT_EQ(gated["result"]["isError"], true);
  EXPECT_EQ(gated["result"]["content"][0]["text"], claude_text);
  auto null_id = ep.rpc(R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"x"}})", claude);
  EXPECT_TRUE(null_id["id"].is_null());
  EXPECT_EQ(null_id["result"]["isError"], true);
  // A missing tool name exempts nothing.
  EXPECT_EQ(ep.rpc(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})", claude)["result"]["isError"], true);
  // Other methods and other names are not gated.
  EXPECT_EQ(ep.post(kList, claude).status, 200);
  Headers capital = ep.headers();
  capital["x-tovra-agent"] = "Claude";
  EXPECT_EQ(ep.rpc(call("4", "list_projects"), capital)["result"]["isError"], false);
  Headers codex = ep.headers();
  codex["x-tovra-agent"] = "codex";
  EXPECT_EQ(ep.post(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})", codex).status, 202);

  ok(ep.control()->write([](db::Connection& c) -> Result<void> {
    TRY(c.execute("INSERT INTO desktop_connections (agent, pairing_id, connected_at_ms) VALUES ('claude','p1',1)"));
    return {};
  }));
  EXPECT_EQ(ep.rpc(call("5", "list_projects"), claude)["result"]["isError"], false);
  EXPECT_EQ(ep.rpc(call("6", "list_projects"), codex)["result"]["isError"], true);

  // The pairing records cannot be read: the call is not carried out.
  ok(ep.control()->write([](db::Connection& c) -> Result<void> {
    TRY(c.execute("DROP TABLE desktop_connections"));
    return {};
  }));
  EXPECT_EQ(ep.post(call("7", "list_projects"), claude).body,
            R"({"error":{"code":-32000,"message":")" + std::string(kPairingUnavailable) + R"("},"id":7,"jsonrpc":"2.0"})");
}

TEST(McpEndpoint, PrivateKeysAreStrippedAndDefaultsFilledBeforeTheTool) {
  Endpoint ep(test_support::echo_params);
  auto& registry = session::SessionRegistry::global();
  session::AgentSession chat{.chat_id = "chat-strip",
                             .project_id = std::nullopt,
                             .granted_folders = {},
                             .kind = session::ChatAgent{},
                             .model = "m",
                             .mcp_token_fingerprint = session::token_fingerprint(ep.token())};
  const std::string kas = registry.mint(chat);
  const std::string args = R"({"_chat_id":"c","_provider_mode":"p","_tier":"t","_retry_of":"o","_keep_queue_jobs":true,"keep":1})";
  auto one = ep.rpc(call("1", "x", args), ep.headers(kas));
  EXPECT_EQ(one["result"]["structuredContent"]["arguments"], json::Value::parse(R"({"keep":1})"));
  auto batch = ep.rpc("[" + call("1", "x", args) + "," + call("2", "y", args) + "]");
  ASSERT_EQ(batch.size(), 2u);
  for (const auto& reply : batch)
    EXPECT_EQ(reply["result"]["structuredContent"]["arguments"], json::Value::parse(R"({"keep":1})"));

  // The chat's get_asset_evidence gets both defaults; a native job one.
  const std::string evidence = call("1", "get_asset_evidence");
  EXPECT_EQ(ep.rpc(evidence, ep.headers(kas))["result"]["structuredContent"]["arguments"],
            json::Value::parse(R"({"include_phrases":true,"transcript_format":"compact"})"));
  struct Case {
    const char* target;
    const char* arguments;
  } cases[] = {
      {"/mcp?x=1&client=native_job", R"({"transcript_format":"compact"})"},
      {"/mcp?client=Native_Job", "{}"},
      {"/mcp?client=native_job2", "{}"},
      {"/mcp", "{}"},
  };
  for (const auto& c : cases) {
    auto reply = ep.post(evidence, ep.headers(), c.target);
    auto parsed = ok(json::parse(reply.body));
    EXPECT_EQ(parsed["result"]["structuredContent"]["arguments"], json::Value::parse(c.arguments)) << c.target;
  }
  registry.revoke_chat("chat-strip");
}

TEST(McpEndpoint, AFailedWorkerAnswersForTheWholeBody) {
  Endpoint ep([](const McpState&, const json::Value&, const std::optional<session::AgentSession>&) -> json::Value {
    throw std::runtime_error("tool blew up");
  });
  auto reply = ep.post("[" + kPing + "," + call("2", "x") + "]");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"error":{"code":-32603,"message":"MCP request worker failed"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(ep.post(kPing).body, kPong);
}

TEST(McpEndpoint, ToolCallsGoThroughTheSeam) {
  Endpoint ep;  // the seam itself
  auto reply = ep.rpc(call("9", "Handshake"));
  EXPECT_EQ(reply["error"]["code"], -32602) << reply;
  EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with("unknown tool: Handshake"));
}

// The process's activity folder is set once; this is the only test that sets it.
TEST(McpEndpoint, NotesSessionCallersAsTovraAndIgnoresAHeaderOnlyTovra) {
  static tovra::test::TempDir folder;
  set_activity_dir(folder.path());
  Endpoint ep;
  auto activity = [&] { return read_activity(folder.path()); };
  auto eventually = [&](auto done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  };
  Headers as_tovra = ep.headers();
  as_tovra["x-tovra-agent"] = "tovra";
  EXPECT_EQ(ep.post(kPing, as_tovra).status, 200);
  Headers as_other = ep.headers();
  as_other["x-tovra-agent"] = "Claude";
  EXPECT_EQ(ep.post(kPing, as_other).status, 200);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(activity().empty());

  Headers as_claude = ep.headers();
  as_claude["x-tovra-agent"] = "claude";
  EXPECT_EQ(ep.post(kPing, as_claude).status, 200);
  EXPECT_TRUE(eventually([&] { return activity().contains("claude"); }));
  session::AgentSession chat{.chat_id = "chat-activity",
                             .project_id = std::nullopt,
                             .granted_folders = {},
                             .kind = session::NativeJob{"j1"},
                             .model = "m",
                             .mcp_token_fingerprint = session::token_fingerprint(ep.token())};
  const std::string kas = session::SessionRegistry::global().mint(chat);
  EXPECT_EQ(ep.post(kPing, ep.headers(kas)).status, 200);
  EXPECT_TRUE(eventually([&] { return activity().contains("tovra"); }));
  session::SessionRegistry::global().revoke_chat("chat-activity");
}

TEST(McpServerStart, TakenPortFallsBackToAFreeOneAndStoresIt) {
  boost::asio::io_context io;
  auto taken = net::bind_loopback(io, 0);
  ASSERT_TRUE(taken);
  uint16_t busy = taken->local_endpoint().port();
  std::vector<uint16_t> stored;
  auto listening = std::make_shared<std::atomic<bool>>(false);
  McpServer server;
  ServerOptions options;
  options.port_hint = busy;
  options.state.token = "t0k";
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
  server.stop();
  EXPECT_FALSE(listening->load());
}

TEST(McpServerStart, PortThatCannotBeStoredIsNeverServed) {
  McpServer server;
  ServerOptions options;
  options.state.token = "t0k";
  uint16_t tried = 0;
  options.persist_port = [&](uint16_t port) -> Result<void> {
    tried = port;
    return fail(AppError::db("database is locked", 5));
  };
  ASSERT_FALSE(server.start(options));
  ASSERT_NE(tried, 0);
  boost::asio::io_context io;
  EXPECT_TRUE(net::bind_loopback(io, tried).has_value());
}

TEST(McpServerStart, StartAfterWaitsAndStopEndsTheWaitingThread) {
  std::atomic<bool> waiting{false};
  {
    McpServer server;
    ServerOptions options;
    server.start_after(
        [&](std::stop_token stop) {
          waiting = true;
          while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
        },
        options);
    while (!waiting) std::this_thread::sleep_for(5ms);
    server.stop();
    EXPECT_EQ(server.open_connections(), 0u);
  }
  std::latch go(1);
  auto listening = std::make_shared<std::atomic<bool>>(false);
  McpServer server;
  std::atomic<uint16_t> stored{0};
  ServerOptions watched;
  watched.state.token = "t0k";
  watched.persist_port = [&](uint16_t port) -> Result<void> {
    stored = port;
    return {};
  };
  watched.listening = listening;
  server.start_after([&](std::stop_token) { go.wait(); }, watched);
  EXPECT_FALSE(listening->load());
  go.count_down();
  while (!listening->load()) std::this_thread::sleep_for(5ms);
  tovra::test::HttpCall c;
  c.method = "POST";
  c.target = "/mcp";
  c.headers = {{"Host", "127.0.0.1"}, {"Authorization", "Bearer t0k"}};
  c.body = kPing;
  EXPECT_EQ(tovra::test::http_call(stored, c).body, kPong);
}

}  // namespace
}  // namespace tovra::mcp
