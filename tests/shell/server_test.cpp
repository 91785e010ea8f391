#include "shell/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "../support/recording_sink.hpp"
#include "../support/temp_dir.hpp"
#include "loopback_client.hpp"
#include "shell/event_emitter.hpp"

namespace tovra::shell {
namespace {

using test::HttpCall;
using test::http_call;

// What the echo command reads and answers back.
struct EchoArgs {
  std::optional<std::int64_t> n;
  std::optional<std::string> project_id;
  static const json::Schema<EchoArgs>& json_schema() {
    static const json::Schema<EchoArgs> s(
        "EchoArgs", json::UnknownKeys::Skip,
        {json::field<&EchoArgs::n>("n", json::Need::Defaulted, json::Emit::UnlessNull),
         json::field<&EchoArgs::project_id>("projectId", json::Need::Defaulted, json::Emit::UnlessNull)});
    return s;
  }
};

class ShellServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = dir_.path() / "ui";
    test::write_file(ui_ / "index.html", "<!doctype html><title>tovra</title>");
    test::write_file(ui_ / "assets" / "app.js", "console.log(1)");
    test::write_file(dir_.path() / "secret.txt", "secret");
    std::filesystem::create_symlink(dir_.path() / "secret.txt", ui_ / "assets" / "link.js");

    ipc::Registry table;
    table.add<EchoArgs>("echo_back", ipc::Lane::Sync, [this](ipc::Context&, const EchoArgs& args) -> Result<EchoArgs> {
      ++calls_;
      return args;
    });
    table.add<ipc::NoArgs>("broken", ipc::Lane::Sync, [](ipc::Context&, const ipc::NoArgs&) -> Result<void> {
      return fail(AppError::not_found("clip \"c1\""));
    });
    auto track = [this](ipc::Context&, const ipc::NoArgs&) -> Result<void> {
      int now = ++in_flight_;
      int seen = max_in_flight_.load();
      while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      --in_flight_;
      return {};
    };
    table.add<ipc::NoArgs>("sync_wait", ipc::Lane::Sync, track);
    table.add<ipc::NoArgs>("async_wait", ipc::Lane::Async, track);
    hub_ = std::make_shared<EventHub>(4);
    ServerConfig config;
    config.ui_dir = ui_;
    config.async_threads = 4;
    auto server = ShellServer::start(config, std::move(table), hub_);
    ASSERT_TRUE(server) << server.error().display();
    server_ = std::move(*server);
    port_ = server_->port();
    host_ = "127.0.0.1:" + std::to_string(port_);
    origin_ = "http://" + host_;
  }

  std::string sign_in() {
    auto token = server_->access().token();
    auto reply = test::http_get(port_, "/?token=" + token, {{"Host", host_}});
    EXPECT_EQ(reply.status, 303);
    std::string cookie = reply.headers["set-cookie"];
    return cookie.substr(0, cookie.find(';'));
  }

  HttpCall ipc_call(const std::string& name, const std::string& cookie, const std::string& body = "{}") {
    return {.method = "POST",
            .target = "/ipc/" + name,
            .headers = {{"Host", host_}, {"Origin", origin_}, {"Content-Type", "application/json"}, {"Cookie", cookie}},
            .body = body};
  }

  test::TempDir dir_;
  std::filesystem::path ui_;
  std::shared_ptr<EventHub> hub_;
  std::unique_ptr<ShellServer> server_;
  uint16_t port_ = 0;
  std::string host_, origin_;
  std::atomic<int> calls_{0}, in_flight_{0}, max_in_flight_{0};
};

TEST_F(ShellServerTest, RefusedRequestsGet401Or403AndRunNothing) {
  std::string cookie = sign_in();
  struct Case {
    const char* what;
    std::function<void(HttpCall&)> change;
    int status;
  };
  std::vector<Case> cases = {
      {"no cookie", [](HttpCall& c) { c.headers.erase("Cookie"); }, 401},
      {"wrong cookie", [&](HttpCall& c) { c.headers["Cookie"] = cookie.substr(0, cookie.size() - 1) + (cookie.back() == '0' ? "1" : "0"); }, 401},
      {"cookie of another port", [&](HttpCall& c) { c.headers["Cookie"] = "tovra_session_1=" + cookie.substr(cookie.find('=') + 1); }, 401},
      {"foreign host", [](HttpCall& c) { c.headers["Host"] = "evil.example:80"; }, 403},
      {"rebinding host", [&](HttpCall& c) { c.headers["Host"] = "evil.example:" + std::to_string(port_); }, 403},
      {"localhost host", [&](HttpCall& c) { c.headers["Host"] = "localhost:" + std::to_string(port_); }, 403},
      {"no host", [](HttpCall& c) { c.headers["Host"] = ""; }, 403},
      {"foreign origin", [](HttpCall& c) { c.headers["Origin"] = "http://evil.example"; }, 403},
      {"null origin", [](HttpCall& c) { c.headers["Origin"] = "null"; }, 403},
      {"no origin", [](HttpCall& c) { c.headers.erase("Origin"); }, 403},
      {"plain text", [](HttpCall& c) { c.headers["Content-Type"] = "text/plain"; }, 403},
      {"form post", [](HttpCall& c) { c.headers["Content-Type"] = "application/x-www-form-urlencoded"; }, 403},
      {"no content type", [](HttpCall& c) { c.headers.erase("Content-Type"); }, 403},
      {"preflight", [](HttpCall& c) { c.method = "OPTIONS"; c.body.clear(); }, 403},
  };
  for (const auto& c : cases) {
    HttpCall call = ipc_call("echo_back", cookie, R"({"a":1})");
    c.change(call);
    auto reply = http_call(port_, call);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_FALSE(reply.has("access-control-allow-origin")) << c.what;
    EXPECT_FALSE(reply.has("set-cookie")) << c.what;
    EXPECT_EQ(reply.body.find("\"ok\""), std::string::npos) << c.what;
  }
  EXPECT_EQ(calls_.load(), 0);
}

TEST_F(ShellServerTest, TokenIsExchangedForAStrictHttpOnlyCookie) {
  auto wrong = test::http_get(port_, "/?token=nope", {{"Host", host_}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_FALSE(wrong.has("set-cookie"));
  auto empty = test::http_get(port_, "/?token=", {{"Host", host_}});
  EXPECT_EQ(empty.status, 401);
  auto foreign = test::http_get(port_, "/?token=" + server_->access().token(), {{"Host", "evil.example"}});
  EXPECT_EQ(foreign.status, 403);

  auto ok = test::http_get(port_, "/?token=" + server_->access().token(), {{"Host", host_}});
  ASSERT_EQ(ok.status, 303);
  EXPECT_EQ(ok.headers["location"], "/");
  const std::string& set = ok.headers["set-cookie"];
  EXPECT_NE(set.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
  // The cookie is not the token: the address the page opened cannot be replayed as a session.
  EXPECT_EQ(set.find(server_->access().token()), std::string::npos);
}

TEST_F(ShellServerTest, CallsAnswerInTheOkErrorEnvelope) {
  std::string cookie = sign_in();
  auto ok = http_call(port_, ipc_call("echo_back", cookie, R"({"projectId":"p1","n":2})"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers["content-type"], "application/json");
  EXPECT_EQ(ok.body, R"({"ok":true,"value":{"n":2,"projectId":"p1"}})");

  auto failed = http_call(port_, ipc_call("broken", cookie));
  EXPECT_EQ(failed.body, R"({"ok":false,"error":{"code":"NOT_FOUND","message":"not found: clip \"c1\""}})");

  // A name the table does not take is answered in the envelope, as a text.
  EXPECT_EQ(http_call(port_, ipc_call("no_such_command", cookie)).body,
            R"({"ok":false,"error":"Command no_such_command not found"})");

  auto bad_json = nlohmann::json::parse(http_call(port_, ipc_call("echo_back", cookie, "{oops")).body);
  EXPECT_EQ(bad_json["error"]["code"], "JSON_ERROR");
  auto climbing = http_call(port_, ipc_call("../echo_back", cookie));
  EXPECT_EQ(climbing.status, 200);
  EXPECT_EQ(climbing.body, R"({"ok":false,"error":"Command ../echo_back not found"})");
  EXPECT_EQ(calls_.load(), 1);
}

TEST_F(ShellServerTest, SyncCommandsTakeOneLaneAsyncOnesRunTogether) {
  std::string cookie = sign_in();
  auto run_three = [&](const std::string& name) {
    max_in_flight_ = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([&] { EXPECT_EQ(http_call(port_, ipc_call(name, cookie)).status, 200); });
    for (auto& t : threads) t.join();
    return max_in_flight_.load();
  };
  EXPECT_EQ(run_three("sync_wait"), 1);
  EXPECT_GE(run_three("async_wait"), 2);
}

TEST_F(ShellServerTest, PageIsServedWithPolicyAndOnlyFromItsFolder) {
  std::string cookie = sign_in();
  auto get = [&](const std::string& target) {
    return test::http_get(port_, target, {{"Host", host_}, {"Cookie", cookie}});
  };
  auto page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>tovra</title>");
  EXPECT_NE(page.headers["content-security-policy"].find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(page.headers["x-content-type-options"], "nosniff");
  EXPECT_FALSE(page.has("access-control-allow-origin"));
  EXPECT_EQ(get("/some/route").status, 200);  // the page's own routes
  auto js = get("/assets/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.headers["content-type"], "text/javascript; charset=utf-8");
  for (const char* escape : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt", "/assets/link.js",
                             "/assets/app.js%00.html"})
    EXPECT_EQ(get(escape).status, 404) << escape;
  EXPECT_EQ(test::http_get(port_, "/", {{"Host", host_}}).status, 401);
}

TEST_F(ShellServerTest, EventsArriveInOrderAndResyncAfterReconnect) {
  std::string cookie = sign_in();
  std::map<std::string, std::string> headers = {{"Origin", origin_}, {"Cookie", cookie}};
  EventEmitter emitter(hub_);

  test::WsClient refused_no_cookie;
  EXPECT_FALSE(refused_no_cookie.connect(port_, "/events", {{"Origin", origin_}}));
  test::WsClient refused_origin;
  EXPECT_FALSE(refused_origin.connect(port_, "/events", {{"Origin", "http://evil.example"}, {"Cookie", cookie}}));
  test::WsClient refused_host;
  EXPECT_FALSE(refused_host.connect(port_, "/events", {{"Host", "evil.example"}, {"Origin", origin_}, {"Cookie", cookie}}));

  EXPECT_FALSE(server_->page_connected());
  test::WsClient ws;
  ASSERT_TRUE(ws.connect(port_, "/events", headers));
  EXPECT_EQ(nlohmann::json::parse(*ws.read())["type"], "hello");
  for (int i = 0; i < 50 && !server_->page_connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(server_->page_connected());
  emitter.emit("project://changed", test::payload({{"projectId", "p"}, {"revision", 1}}));
  emitter.emit("render://progress", test::payload({{"progressBp", 5}}));
  auto first = nlohmann::json::parse(*ws.read());
  auto second = nlohmann::json::parse(*ws.read());
  EXPECT_EQ(first["seq"], 1);
  EXPECT_EQ(first["event"], "project://changed");
  EXPECT_EQ(first["payload"]["revision"], 1);
  EXPECT_EQ(second["seq"], 2);
  ws.close();

  // Missed two events, both still kept: they are replayed in order.
  emitter.emit("a", test::payload(3));
  emitter.emit("b", test::payload(4));
  test::WsClient again;
  ASSERT_TRUE(again.connect(port_, "/events?since=2", headers));
  EXPECT_EQ(nlohmann::json::parse(*again.read())["type"], "hello");
  EXPECT_EQ(nlohmann::json::parse(*again.read())["event"], "a");
  EXPECT_EQ(nlohmann::json::parse(*again.read())["event"], "b");
  again.close();

  // Missed more than the hub keeps (4): the page is told to resync.
  for (int i = 0; i < 6; ++i) emitter.emit("c", test::payload(i));
  test::WsClient late;
  ASSERT_TRUE(late.connect(port_, "/events?since=4", headers));
  auto resync = nlohmann::json::parse(*late.read());
  EXPECT_EQ(resync["type"], "resync");
  EXPECT_EQ(resync["seq"], 10);
}

TEST_F(ShellServerTest, StoppingLetsGoOfConnectedPages) {
  std::string cookie = sign_in();
  test::WsClient ws;
  ASSERT_TRUE(ws.connect(port_, "/events", {{"Origin", origin_}, {"Cookie", cookie}}));
  EXPECT_EQ(nlohmann::json::parse(*ws.read())["type"], "hello");
  for (int i = 0; i < 50 && !server_->page_connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(server_->page_connected());
  // The hub outlives the endpoint and other threads keep publishing into it;
  // it must not still reach a page of the stopped endpoint.
  server_->stop();
  EXPECT_EQ(hub_->subscriber_count(), 0u);
  EventEmitter(hub_).emit("after", test::payload(1));
  server_.reset();
  EventEmitter(hub_).emit("after", test::payload(2));
}

TEST(ShellServerStop, DoesNotWaitForALongCommand) {
  test::TempDir dir;
  ipc::Registry table;
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  table.add<ipc::NoArgs>("long_wait", ipc::Lane::Async, [release, started](ipc::Context&, const ipc::NoArgs&) -> Result<void> {
    *started = true;
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {};
  });
  ServerConfig config;
  config.ui_dir = dir.path();
  config.stop_grace = std::chrono::milliseconds(100);
  auto server = ShellServer::start(config, std::move(table), nullptr);
  ASSERT_TRUE(server);
  uint16_t port = (*server)->port();
  std::string host = "127.0.0.1:" + std::to_string(port);
  auto signed_in = test::http_get(port, "/?token=" + (*server)->access().token(), {{"Host", host}});
  std::string cookie = signed_in.headers["set-cookie"].substr(0, signed_in.headers["set-cookie"].find(';'));
  std::thread caller([&] {
    HttpCall call;
    call.method = "POST";
    call.target = "/ipc/long_wait";
    call.headers = {{"Host", host}, {"Origin", "http://" + host}, {"Content-Type", "application/json"}, {"Cookie", cookie}};
    test::http_call(port, call);  // ends when the server goes away
  });
  for (int i = 0; i < 200 && !*started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(started->load());
  // Only a stop that waits for the command would see it released, by this
  // fail-safe (which keeps a wrong server from hanging the test).
  std::jthread failsafe([release](std::stop_token stop) {
    for (int i = 0; i < 4000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    *release = true;
  });
  (*server)->stop();
  EXPECT_FALSE(release->load()) << "stop waited for the running command to end";
  failsafe.request_stop();
  failsafe.join();
  server->reset();
  *release = true;
  caller.join();
  // The command's call, left running on its own thread, ends after the
  // server is gone; wait until it has let go of the command table (and with
  // it `release`), so anything it still touched of the server shows here.
  for (int i = 0; i < 400 && release.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(release.use_count(), 1);
}

TEST(EventEmitterTest, NeverThrowsOnInvalidText) {
  auto hub = std::make_shared<EventHub>();
  EventEmitter emitter(hub);
  emitter.emit("x", test::payload(std::string("\xff\xfe bad")));
  EXPECT_EQ(hub->last_seq(), 1u);
}

}  // namespace
}  // namespace tovra::shell
