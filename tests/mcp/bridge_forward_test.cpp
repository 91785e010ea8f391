// Forwarding one tool call against a scripted application on loopback and a
// real control database: credentials, the probe and identity check, retries,
// starting the application, and every error text the agent can get.
#include <gtest/gtest.h>

#include <thread>

#include "db/sqlite.hpp"
#include "mcp/bridge.hpp"
#include "mcp/bridge_fixture.hpp"
#include "mcp/initialize_text.hpp"

namespace tovra::mcp::bridge {
namespace {

using namespace std::chrono_literals;
using test::error_message;
using test::FakeApp;
using test::TlsReply;
using test::TlsRequest;
using Clock = std::chrono::steady_clock;

class BridgeForward : public ::testing::Test {
 protected:
  void SetUp() override {
    CLOSING = false;
    clear_last_launch();
    options.limits = test::quick_limits();
    options.spawn = [this]() -> std::expected<void, std::string> {
      ++spawns;
      return {};
    };
  }
  void TearDown() override {
    CLOSING = false;
    clear_last_launch();
  }
  std::filesystem::path data() const { return dir.path() / "app.tovra.desktop"; }
  nlohmann::json send(const nlohmann::json& message) {
    return forward(data(), "claude", message, [this](const std::string& n) { notes.push_back(n); }, options);
  }

  test::TempDir dir;
  ForwardOptions options;
  std::atomic<int> spawns{0};
  std::vector<std::string> notes;
};

TEST_F(BridgeForward, DeliversTheCallAfterAProbeAndReturnsTheApplicationsAnswer) {
  FakeApp app;
  test::store_creds(data(), app.port(), "  mc_token \n");
  auto r = send(test::tool_call("get_project"));
  EXPECT_EQ(r["result"]["content"][0]["text"], "done");
  EXPECT_EQ(app.pings.load(), 1);
  const auto calls = app.call_requests();
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  EXPECT_EQ(call.header("Authorization"), "Bearer mc_token");
  EXPECT_EQ(call.header("X-Tovra-Agent"), "claude");
  EXPECT_EQ(call.header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(call.body), test::tool_call("get_project"));
  EXPECT_EQ(spawns.load(), 0);
}

TEST_F(BridgeForward, UnusableCredentialsAreNone) {
  EXPECT_FALSE(read_creds(data()).has_value());  // no database
  struct Case {
    int64_t port;
    std::string token;
    bool usable;
  };
  const Case cases[] = {{7432, "t", true},    {0, "t", false},     {65536, "t", false}, {70000, "t", false},
                        {65535, " t ", true}, {7432, "", false},   {7432, " \t\n", false}, {-1, "t", false}};
  for (const auto& c : cases) {
    test::store_creds(data(), c.port, c.token);
    auto creds = read_creds(data());
    EXPECT_EQ(creds.has_value(), c.usable) << c.port << " [" << c.token << "]";
    if (creds) {
      EXPECT_EQ(creds->token, "t");
    }
  }
  auto conn = test::ok(db::open_control(data() / "control.sqlite3"));
  ASSERT_TRUE(conn.execute("UPDATE app_settings SET mcp_token = NULL").has_value());
  EXPECT_FALSE(read_creds(data()).has_value());
  ASSERT_TRUE(conn.execute("DELETE FROM app_settings").has_value());
  EXPECT_FALSE(read_creds(data()).has_value());
  // The database is there but says nothing usable: no start, no wait.
  auto r = send(test::tool_call("get_project", "a"));
  EXPECT_TRUE(error_message(r).starts_with("TOVRA_CREDENTIALS_UNAVAILABLE: ")) << r;
  EXPECT_EQ(r["id"], "a");
  EXPECT_EQ(r["error"]["code"], -32000);
  EXPECT_EQ(spawns.load(), 0);
}

TEST_F(BridgeForward, TheSameTokenRefusedTwiceEndsAndANewTokenIsPickedUp) {
  FakeApp app;
  test::store_creds(data(), app.port(), "old");
  app.on_ping = [](const TlsRequest&) { return TlsReply::json("unauthorized", 401); };
  auto r = send(test::tool_call("get_project"));
  EXPECT_EQ(error_message(r),
            "TOVRA_ENDPOINT_AUTH_REJECTED: แอปบนพอร์ต " + std::to_string(app.port()) +
                " ปฏิเสธสิทธิ์ของตัวเชื่อมก่อนตรวจ pairing_id · ตรวจรุ่นและไฟล์ฐานข้อมูลจริงของแอปกับตัวเชื่อม (Windows "
                "อาจแยก AppData ตามแอปผู้เปิด) ไม่ใช่หลักฐานว่า pairing หมดอายุหรือเปิดหน้าต่างซ้ำ "
                "ห้ามวนให้ผู้ใช้ปิดเปิดหรือขอรหัสใหม่เมื่อข้อผิดพลาดเดิมยังอยู่");
  EXPECT_EQ(app.pings.load(), 2);
  EXPECT_EQ(app.calls.load(), 0);

  // The application renews its token: the first 401 makes the bridge read it again.
  FakeApp renewed;
  test::store_creds(data(), renewed.port(), "old");
  renewed.on_ping = [&](const TlsRequest& req) {
    if (req.header("Authorization") == "Bearer old") {
      test::store_creds(data(), renewed.port(), "new");
      return TlsReply::json("unauthorized", 401);
    }
    return TlsReply::json(test::kReadyPing);
  };
  notes.clear();
  r = send(test::tool_call("get_project"));
  EXPECT_EQ(r["result"]["content"][0]["text"], "done") << r;
  ASSERT_EQ(renewed.call_requests().size(), 1u);
  EXPECT_EQ(renewed.call_requests()[0].header("Authorization"), "Bearer new");
  EXPECT_EQ(notes, std::vector<std::string>{"token ถูกปฏิเสธ อ่านรหัสใหม่จากฐานข้อมูลแล้วลองอีกครั้ง"});
}

TEST_F(BridgeForward, BusyForeverEndsALittleAfterTheBusyLimit) {
  FakeApp app;
  test::store_creds(data(), app.port(), "t");
  app.on_ping = [](const TlsRequest&) { return TlsReply::json("tovra busy, retry", 503); };
  const auto t0 = Clock::now();
  auto r = send(test::tool_call("get_project"));
  const auto took = Clock::now() - t0;
  EXPECT_EQ(error_message(r), "โทฟราไม่ว่าง (ฐานข้อมูลกำลังถูกใช้งานหนัก) ลองใหม่อีกครั้ง");
  EXPECT_GE(took, options.limits.busy_limit);
  EXPECT_LT(took, options.limits.busy_limit + 2s);
  EXPECT_GE(app.pings.load(), 5);  // tried again after every busy pause
  EXPECT_EQ(app.calls.load(), 0);
}

TEST_F(BridgeForward, AHangingProbeRefusesTheCallButAStatusPollStillGoesOut) {
  FakeApp app;
  test::store_creds(data(), app.port(), "t");
  app.on_ping = [](const TlsRequest&) {
    TlsReply hang;
    hang.no_answer = true;
    return hang;
  };
  auto t0 = Clock::now();
  auto r = send(test::tool_call("get_project"));
  auto took = Clock::now() - t0;
  EXPECT_TRUE(error_message(r).starts_with("TOVRA_PREFLIGHT_FAILED: แอปยังไม่ตอบการตรวจเชื่อมต่อ คำสั่งนี้ยังไม่ได้ส่ง "
                                           "ลองใหม่ได้ · For the agent: the Tovra app did not answer two connection "
                                           "checks (2 s, then 8 s more"))
      << r;
  EXPECT_EQ(app.pings.load(), 2);
  EXPECT_EQ(app.calls.load(), 0);
  EXPECT_GE(took, options.limits.first_probe + options.limits.second_probe);

  for (const char* poll : {"get_run", "get_queue", "get_operation", "list_activity"}) {
    t0 = Clock::now();
    r = send(test::tool_call(poll));
    EXPECT_EQ(r["result"]["content"][0]["text"], "done") << poll << r;
    EXPECT_LT(Clock::now() - t0, options.limits.first_probe + options.limits.second_probe) << poll;
  }
  EXPECT_EQ(app.calls.load(), 4);
  // The defaults the bridge runs with.
  EXPECT_EQ(Limits{}.first_probe, 2s);
  EXPECT_EQ(Limits{}.second_probe, 8s);
  EXPECT_EQ(Limits{}.busy_limit, 12s);
  EXPECT_EQ(Limits{}.launch_wait, 45s);
}

TEST_F(BridgeForward, AnotherProfileOrProtocolIsAMismatchAndNothingIsSent) {
  const char* pings[] = {
      R"({"result":{"tovra_profile":"app.tovra.other","bridge_protocol":2}})",
      R"({"result":{"tovra_profile":"app.tovra.desktop","bridge_protocol":2.0}})",
      R"({"result":{"tovra_profile":"app.tovra.desktop","bridge_protocol":"2"}})",
      R"({"result":{"tovra_profile":"app.tovra.desktop","bridge_protocol":3}})",
      R"({"result":{"tovra_profile":"app.tovra.desktop"}})",
      R"({"result":[]})",
      R"({"result":"app.tovra.desktop"})",
      R"([])",
  };
  for (const char* ping : pings) {
    FakeApp app;
    test::store_creds(data(), app.port(), "t");
    app.on_ping = [ping](const TlsRequest&) { return TlsReply::json(ping); };
    auto r = send(test::tool_call("get_project", nullptr));
    EXPECT_TRUE(error_message(r).starts_with(
        "TOVRA_BRIDGE_MISMATCH: ตัวเชื่อมเป็นคนละโปรไฟล์หรือรุ่นการเชื่อมต่อ คำสั่งนี้ยังไม่ได้ส่ง · เปิด Tovra ตัวที่ต้องการ"))
        << ping << r;
    EXPECT_TRUE(r["id"].is_null());
    EXPECT_EQ(app.calls.load(), 0) << ping;
  }
}

TEST_F(BridgeForward, HttpErrorsQuoteThreeHundredCharactersAndAreNotRetried) {
  FakeApp app;
  test::store_creds(data(), app.port(), "t");
  std::string body;
  for (int i = 0; i < 400; ++i) body += "ก";  // three bytes each: characters are counted, not bytes
  app.on_call = [&](const TlsRequest&) { return TlsReply::json(body, 500); };
  auto r = send(test::tool_call("get_project", 9));
  std::string quoted;
  for (int i = 0; i < 300; ++i) quoted += "ก";
  EXPECT_EQ(r, error_reply(9, -32000, "โทฟราตอบ HTTP 500: " + quoted));
  EXPECT_EQ(app.calls.load(), 1);
}

TEST_F(BridgeForward, AnAnswerOverTenMegabytesOrWithoutABodyIsNoAnswer) {
  FakeApp app;
  test::store_creds(data(), app.port(), "t");
  const std::string tail = " · ไม่รู้ว่าคำสั่งทำสำเร็จหรือไม่ ห้ามสั่งซ้ำทันที ให้เช็คสถานะด้วย get_run / get_operation / get_project ก่อน";
  app.on_call = [](const TlsRequest&) {
    return TlsReply::json("{\"x\":\"" + std::string(11 * 1024 * 1024, 'a') + "\"}");
  };
  auto r = send(test::tool_call("get_project", 3));
  EXPECT_EQ(r, error_reply(3, -32000,
                           "ส่งคำสั่งไปแล้วแต่โทฟราไม่ตอบกลับ (อ่านคำตอบไม่ครบ: the answer is larger than 10485760 bytes)" +
                               tail));
  // A body of exactly 10 MiB is still read.
  const std::string head = R"({"id":3,"jsonrpc":"2.0","result":{"pad":")";
  const size_t pad = 10 * 1024 * 1024 - head.size() - 3;
  app.on_call = [&](const TlsRequest&) { return TlsReply::json(head + std::string(pad, 'a') + "\"}}"); };
  r = send(test::tool_call("get_project", 3));
  EXPECT_EQ(r["result"]["pad"].get<std::string>().size(), pad) << error_message(r);
  // An empty answer to the real call leaves the agent a reply with its id, never a bare null.
  app.on_call = [](const TlsRequest&) { return TlsReply::json("", 200); };
  r = send(test::tool_call("get_project", 4));
  EXPECT_EQ(r, error_reply(4, -32000, "ส่งคำสั่งไปแล้วแต่โทฟราไม่ตอบกลับ (empty answer)" + tail));
  app.on_call = [](const TlsRequest&) { return TlsReply::json("not json", 200); };
  r = send(test::tool_call("get_project", 5));
  EXPECT_EQ(r, error_reply(5, -32000, "ส่งคำสั่งไปแล้วแต่โทฟราไม่ตอบกลับ (คำตอบจากโทฟราอ่านไม่ออก)" + tail));
}

TEST_F(BridgeForward, AClosedApplicationIsStartedOnceAndTheCallSentOnceItAnswers) {
  std::optional<FakeApp> app;
  std::mutex app_mutex;
  std::thread starter;
  options.spawn = [&]() -> std::expected<void, std::string> {
    ++spawns;
    // The application comes up a moment later and writes its settings.
    starter = std::thread([&] {
      std::this_thread::sleep_for(200ms);
      std::lock_guard lock(app_mutex);
      app.emplace();
      // The database comes first, the endpoint's settings a moment later.
      std::filesystem::create_directories(data());
      (void)test::ok(db::open_control(data() / "control.sqlite3"));
      std::this_thread::sleep_for(200ms);
      test::store_creds(data(), app->port(), "t");
    });
    return {};
  };
  options.limits.launch_wait = 10s;  // room for a loaded machine; the answer comes far sooner
  // Two calls at once: the application is started once, both get their answer.
  nlohmann::json first, second;
  std::thread other([&] { second = send(test::tool_call("get_project", 2)); });
  first = send(test::tool_call("get_project", 1));
  other.join();
  starter.join();
  EXPECT_EQ(spawns.load(), 1);
  EXPECT_EQ(first["result"]["content"][0]["text"], "done") << first;
  EXPECT_EQ(second["result"]["content"][0]["text"], "done") << second;
  EXPECT_EQ(app->calls.load(), 2);  // each call sent once
  EXPECT_NE(std::find(notes.begin(), notes.end(), "โทฟรายังไม่เคยเปิด/ยังไม่มีฐานข้อมูล กำลังเปิดแอป"), notes.end());
}

TEST_F(BridgeForward, AStartedApplicationSilentOnTheProbeIsWaitedForNotReportedAsSent) {
  // The stored port has nothing behind it; the started application answers
  // on it, but its first probes get no answer at all while it loads.
  FakeApp app;
  std::atomic<int> silent{3};
  app.on_ping = [&](const TlsRequest&) {
    if (silent.fetch_sub(1) > 0) {
      TlsReply hang;
      hang.no_answer = true;
      return hang;
    }
    return TlsReply::json(test::kReadyPing);
  };
  uint16_t closed;
  { closed = test::TlsServer().port(); }
  test::store_creds(data(), closed, "t");
  options.spawn = [&]() -> std::expected<void, std::string> {
    ++spawns;
    test::store_creds(data(), app.port(), "t");
    return {};
  };
  options.limits.launch_wait = 3s;
  auto r = send(test::tool_call("get_project"));
  EXPECT_EQ(r["result"]["content"][0]["text"], "done") << r;
  EXPECT_EQ(app.calls.load(), 1);
  EXPECT_EQ(spawns.load(), 1);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "โทฟราไม่ได้เปิดอยู่ (พอร์ต " + std::to_string(closed) + ") กำลังเปิดแอปให้"),
            notes.end());

  // Silent for good: the 45-second text, never the "sent but no reply" text.
  clear_last_launch();
  silent = 1000;
  options.limits.launch_wait = 1s;
  test::store_creds(data(), closed, "t");
  r = send(test::tool_call("get_project"));
  EXPECT_EQ(error_message(r),
            "เปิดโทฟราแล้วแต่ยังตอบไม่ทันใน 45 วินาที (แอปอาจกำลังโหลด) รอสักครู่แล้วสั่งคำสั่งเดิมอีกครั้ง");
  EXPECT_EQ(app.calls.load(), 1);
}

TEST_F(BridgeForward, StartFailuresAndWaitsEndWithTheirOwnTexts) {
  options.spawn = []() -> std::expected<void, std::string> {
    return std::unexpected(std::string("เปิดโทฟราไม่สำเร็จ: No such file or directory"));
  };
  auto r = send(test::tool_call("get_project"));
  EXPECT_EQ(error_message(r), "เปิดโทฟราไม่สำเร็จ: No such file or directory · เปิดแอปโทฟราเองแล้วลองใหม่");

  // Started, but no database ever appears.
  clear_last_launch();
  options.spawn = [this]() -> std::expected<void, std::string> {
    ++spawns;
    return {};
  };
  r = send(test::tool_call("get_project"));
  EXPECT_EQ(error_message(r), "เปิดโทฟราแล้วแต่ยังไม่พร้อม (ยังไม่มีฐานข้อมูล) รอสักครู่แล้วสั่งใหม่");
  EXPECT_EQ(spawns.load(), 1);
  // Within 60 s of that start no second start is made, but the forward waits all the same.
  r = send(test::tool_call("get_project"));
  EXPECT_EQ(spawns.load(), 1);
  EXPECT_EQ(error_message(r), "เปิดโทฟราแล้วแต่ยังไม่พร้อม (ยังไม่มีฐานข้อมูล) รอสักครู่แล้วสั่งใหม่");
}

TEST_F(BridgeForward, ClosingEndsAWaitingForwardAndRefusesAStart) {
  auto t0 = Clock::now();
  std::thread closer([] {
    std::this_thread::sleep_for(300ms);
    CLOSING = true;
  });
  options.limits.launch_wait = 10s;
  auto r = send(test::tool_call("get_project", 11));
  closer.join();
  EXPECT_EQ(r, error_reply(11, -32000, "แชตปิดก่อนที่คำสั่งจะถูกส่ง คำสั่งนี้ไม่ได้ทำ"));
  EXPECT_LT(Clock::now() - t0, 2s);
  EXPECT_EQ(spawns.load(), 1);

  clear_last_launch();
  EXPECT_EQ(launch_app(options.spawn).error(), "แชตปิดแล้ว ไม่เปิดแอปเพิ่ม");
  EXPECT_EQ(spawns.load(), 1);
  FakeApp app;
  test::store_creds(data(), app.port(), "t");
  r = send(test::tool_call("get_project", 12));
  EXPECT_EQ(error_message(r), "แชตปิดก่อนที่คำสั่งจะถูกส่ง คำสั่งนี้ไม่ได้ทำ");
  EXPECT_EQ(app.pings.load() + app.calls.load(), 0);
}

TEST_F(BridgeForward, TheClientLabelIsPrintableAsciiAndTravelsWithEveryRequest) {
  struct Case {
    nlohmann::json params;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {{{"clientInfo", {{"name", "Claude Desktop"}, {"version", "1.2"}}}}, "Claude Desktop/1.2"},
      {{{"clientInfo", {{"name", "โค้ด Codex"}, {"version", "0.9"}}}}, " Codex/0.9"},
      {{{"clientInfo", {{"name", 5}}}}, "?/?"},
      {{{"clientInfo", "x"}}, "?/?"},
      {{{"clientInfo", {{"name", std::string(150, 'n')}, {"version", "1"}}}}, std::string(100, 'n')},
      {{{"clientInfo", {{"name", "a\r\nX-Evil: 1"}, {"version", "1"}}}}, "aX-Evil: 1/1"},
  };
  for (const auto& c : cases) {
    remember_client(&c.params);
    EXPECT_EQ(client_label(), c.label) << c.params;
  }
  const nlohmann::json no_info = {{"protocolVersion", "2025-06-18"}};
  remember_client(&no_info);
  remember_client(nullptr);
  EXPECT_EQ(client_label(), "aX-Evil: 1/1");  // unchanged

  const nlohmann::json claude = {{"clientInfo", {{"name", "Claude Desktop"}, {"version", "1.2"}}}};
  remember_client(&claude);
  FakeApp app;
  test::store_creds(data(), app.port(), "t");
  send(test::tool_call("get_project"));
  for (const auto& req : app.server.requests()) EXPECT_EQ(req.header("X-Tovra-Client"), "Claude Desktop/1.2");
}

TEST(BridgeLocal, AnswersPingInitializeAndToolsListItself) {
  EXPECT_EQ(answer_locally("ping", 1)->dump(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  auto init = *answer_locally("initialize", "x");
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(init["result"]["serverInfo"], (nlohmann::json{{"name", "tovra"}, {"version", "0.4.0"}}));
  EXPECT_EQ(init["result"]["capabilities"], (nlohmann::json{{"tools", nlohmann::json::object()}}));
  EXPECT_EQ(init["result"]["instructions"], std::string(initialize_text()));
  EXPECT_FALSE(answer_locally("tools/call", 1).has_value());
  EXPECT_FALSE(answer_locally("resources/list", 1).has_value());
}

TEST(BridgeLocal, TemporaryLocations) {
  struct Case {
    const char* path;
    bool temporary;
  };
  const Case cases[] = {
      {"/private/var/folders/ab/T/AppTranslocation/1234/d/Tovra.app/Contents/MacOS/tovra", true},
      {"/Applications/x/AppTranslocation/y", true},
      {"/Volumes/Tovra/Tovra.app/Contents/MacOS/tovra", true},
      {"/private/var/folders/xy/tovra", true},
      {"/var/folders/xy/tovra", true},
      {"/Applications/Tovra.app/Contents/MacOS/tovra", false},
      {"/tmp/tovra", true},
      {"/tmp", false},
      {"/tmpfiles/tovra", false},
      {"/var/tmp/tovra", true},
      {"/dev/shm/tovra", true},
      {"/run/user/1000/tovra", true},
      {"/run/user/10000/tovra", false},
      {"/usr/bin/tovra", false},
      {"/home/u/.local/bin/tovra", false},
      {"/opt/Tovra/tovra", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_temporary_location(c.path, "/tmp", "/run/user/1000"), c.temporary) << c.path;
  // The system temporary folder is whatever the system names (TMPDIR).
  EXPECT_TRUE(is_temporary_location("/scratch/t/tovra", "/scratch/t/", ""));
  EXPECT_FALSE(is_temporary_location("/tmp/tovra", "/scratch/t/", ""));
  EXPECT_FALSE(is_temporary_location("/x/y", "", "relative/run"));
  EXPECT_FALSE(is_temporary_location("/anything", "/", "/"));
  EXPECT_TRUE(is_temporary_location(std::filesystem::temp_directory_path() / "tovra"));
  EXPECT_FALSE(is_temporary_location(std::filesystem::path("/usr/local/bin/tovra")));
}

}  // namespace
}  // namespace tovra::mcp::bridge
