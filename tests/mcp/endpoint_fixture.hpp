// An MCP endpoint on port 0 over a temporary control database, as the
// application runs it, with a recording event sink and an optional fake in
// place of the tool-call seam.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../shell/loopback_client.hpp"
#include "../support/recording_sink.hpp"
#include "../support/result.hpp"
#include "../support/temp_dir.hpp"
#include "db/control.hpp"
#include "db/control_db.hpp"
#include "db/settings.hpp"
#include "json/source.hpp"
#include "mcp/server.hpp"

namespace tovra::mcp::test_support {

using Headers = std::map<std::string, std::string>;
using FakeTools = decltype(ServerOptions::fake_tools);

class Endpoint {
 public:
  explicit Endpoint(FakeTools fake = {}, size_t tool_threads = 32) {
    auto conn = tovra::test::ok(db::open_control(dir_.path() / "control.sqlite3"));
    token_ = tovra::test::ok(db::control::get_or_create_mcp_token(conn));
    control_ = std::make_shared<db::ControlDb>(std::move(conn));
    ServerOptions options;
    options.state.control = control_;
    options.state.token = token_;
    options.state.sink = sink_;
    options.fake_tools = std::move(fake);
    options.tool_threads = tool_threads;
    state_ = options.state;
    auto port = server_.start(std::move(options));
    if (!port) ADD_FAILURE() << port.error().display();
    port_ = port ? *port : 0;
  }

  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const db::SharedControl& control() const { return control_; }
  const McpState& state() const { return state_; }
  tovra::test::RecordingSink& sink() { return *sink_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // The headers a well-behaved outside client sends.
  Headers headers(const std::string& token) const {
    return {{"Host", "127.0.0.1:" + std::to_string(port_)},
            {"Content-Type", "application/json"},
            {"Authorization", "Bearer " + token}};
  }
  Headers headers() const { return headers(token_); }

  tovra::test::HttpReply post(const std::string& body, Headers headers, const std::string& target = "/mcp") const {
    tovra::test::HttpCall call;
    call.method = "POST";
    call.target = target;
    call.headers = std::move(headers);
    call.body = body;
    return tovra::test::http_call(port_, call);
  }
  tovra::test::HttpReply post(const std::string& body) const { return post(body, headers()); }

  // The parsed JSON answer of an authorised body.
  json::Value rpc(const std::string& body, Headers headers) const {
    auto reply = post(body, std::move(headers));
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto parsed = json::parse(reply.body);
    if (!parsed) {
      ADD_FAILURE() << "not JSON: " << reply.body;
      return nullptr;
    }
    return std::move(*parsed);
  }
  json::Value rpc(const std::string& body) const { return rpc(body, headers()); }

 private:
  tovra::test::TempDir dir_;
  std::string token_;
  db::SharedControl control_;
  std::shared_ptr<tovra::test::RecordingSink> sink_ = std::make_shared<tovra::test::RecordingSink>();
  McpState state_;
  McpServer server_;
  uint16_t port_ = 0;
};

// A fake tool that answers with the params it received.
inline json::Value echo_params(const McpState&, const json::Value& params,
                               const std::optional<agent_chat::session::AgentSession>&) {
  json::Value result = json::Value::object();
  result["content"] = json::Value::array({json::Value{{"type", "text"}, {"text", "echo"}}});
  result["isError"] = false;
  result["structuredContent"] = params;
  return result;
}

}  // namespace tovra::mcp::test_support
