#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "app_update/backend.hpp"
#include "app_update/rules.hpp"
#include "flow_fixture.hpp"

namespace tovra::app_update::testing {
namespace {

using namespace std::chrono_literals;
using Phases = std::vector<std::string>;

TEST_F(UpdateFlow, InstallsAVerifiedNewerBuildAndRestarts) {
  const std::string payload = publish("0.2.0", std::string(64 * 1024, 'n') + "new build", 4);
  make_updater();
  updater_->run(server_->url(""));

  EXPECT_EQ(sink_->phase_sequence(), (Phases{"checking", "downloading", "installing", "restarting"}));
  auto events = sink_->events();
  // Entering "downloading" resets the counts; "installing" carries the full size in both.
  auto first_download = std::find_if(events.begin(), events.end(), [](auto& e) { return e.state["phase"] == "downloading"; });
  EXPECT_EQ(first_download->state["downloaded"], 0);
  EXPECT_TRUE(first_download->state["total"].is_null());
  EXPECT_EQ(first_download->state["latestVersion"], "0.2.0");
  auto installing = std::find_if(events.begin(), events.end(), [](auto& e) { return e.state["phase"] == "installing"; });
  EXPECT_EQ(installing->state["downloaded"], payload.size());
  EXPECT_EQ(installing->state["total"], payload.size());

  EXPECT_EQ(test::read_file(install_path_), payload);
  struct stat st {};
  ASSERT_EQ(::stat(install_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_dir_), {}), 1);  // no staged copy left
  EXPECT_EQ(restarts(), std::vector<std::filesystem::path>{install_path_});
  EXPECT_FALSE(gate_->is_open());  // an install restarts instead of opening the gate
  EXPECT_TRUE(log_.contains("[INFO] app-update: 0.1.0 -> 0.2.0 from " + server_->url("/download/tovra-0.2.0")));

  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/app-update");
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
}

TEST_F(UpdateFlow, NoNewerVersionEndsIdleAndOpensTheGate) {
  struct Case {
    const char* name;
    test::TlsReply reply;
  };
  const Case cases[] = {
      {"same version", test::TlsReply::json(manifest("0.1.0", "unused"))},
      {"older version", test::TlsReply::json(manifest("0.0.9", "unused"))},
      {"pre-release of the running version", test::TlsReply::json(manifest("0.1.0-rc.1", "unused"))},
      {"204 No Content", test::TlsReply::json("", 204)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = std::make_shared<TimedSink>();
    server_->route("/api/app-update", [r = c.reply](const test::TlsRequest&) { return r; });
    make_updater();
    updater_->run(server_->url(""));
    EXPECT_EQ(sink_->phases(), (Phases{"checking", "idle"}));
    EXPECT_TRUE(gate_->is_open());
  }
  EXPECT_EQ(requests_for("/download/tovra-0.1.0"), 0u);
  EXPECT_FALSE(log_.contains("check failed"));
}

TEST_F(UpdateFlow, AFailedCheckIsOnlyLoggedAndOpensTheGate) {
  auto tls_port = std::to_string(server_->port());
  // A second server whose certificate names another host.
  test::TempDir other_dir;
  auto foreign_certs = test::make_test_certificates(other_dir.path(), "DNS:other.invalid");
  ASSERT_TRUE(foreign_certs.has_value());
  test::TlsServer wrong_host(*foreign_certs);
  wrong_host.route("/api/app-update", [](const test::TlsRequest&) { return test::TlsReply::json("{}"); });
  // Trusting the wrong server's CA still requires its certificate to name the host.
  Config trusts_foreign_ca = config();
  trusts_foreign_ca.ca_file = foreign_certs->ca_cert;
  Config system_trust = config();
  system_trust.ca_file.reset();
  Config no_key = config();
  no_key.public_key.clear();
  Config impatient = config();
  impatient.check_timeout = 200ms;
  test::TlsReply slow = test::TlsReply::json(manifest("0.2.0", "unused"));
  slow.before_chunk = [](size_t) { std::this_thread::sleep_for(600ms); };

  struct Case {
    const char* name;
    Config config;
    std::string update_url;  // TOVRA_UPDATE_URL, empty for the default address
    test::TlsReply reply;
    std::string warning;     // what the warning must contain
  };
  const Case cases[] = {
      {"plain http address", config(), "http://127.0.0.1:" + tls_port + "/api/app-update",
       test::TlsReply::json("{}"), std::string(kInsecureEndpoint)},
      {"address that does not parse", config(), "https://exa mple.invalid/", test::TlsReply::json("{}"),
       "check failed, continuing without it: bad endpoint: "},
      {"server error", config(), "", test::TlsReply::json("oops", 500), "failed with status: 500 Error"},
      {"unreadable manifest", config(), "", test::TlsReply::json("{not json"), "not a JSON object"},
      {"version that is not semantic", config(), "", test::TlsReply::json(R"({"version":"latest"})"),
       "is not a semantic version"},
      {"certificate from an untrusted CA", system_trust, "", test::TlsReply::json("{}"), "certificate"},
      {"certificate for another host", trusts_foreign_ca, wrong_host.url("/api/app-update"),
       test::TlsReply::json("{}"), "127.0.0.1"},
      {"no answer within the time limit", impatient, "", slow, "timed out"},
      {"no public key configured", no_key, "", test::TlsReply::json("{}"), "no public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ScopedEnv url("TOVRA_UPDATE_URL", c.update_url.empty() ? nullptr : c.update_url.c_str());
    sink_ = std::make_shared<TimedSink>();
    server_->route("/api/app-update", [r = c.reply](const test::TlsRequest&) { return r; });
    make_updater(c.config);
    updater_->run(server_->url(""));
    EXPECT_EQ(sink_->phases(), (Phases{"checking", "idle"}));
    EXPECT_TRUE(gate_->is_open());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[WARN] app-update: check failed, continuing without it: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
  }
  // TLS refusals happen before any request reaches a handler.
  EXPECT_TRUE(wrong_host.requests().empty());
}

TEST_F(UpdateFlow, ABadSignatureIsRefusedAndNothingIsInstalled) {
  auto other = make_signing_key(dir_.path(), "intruder");
  ASSERT_TRUE(other.has_value());
  const std::string payload(5000, 'p');
  auto signed_file = dir_.path() / "payload";
  test::write_file(signed_file, payload);
  auto good = sign_file(key_, signed_file, "release");
  auto foreign = sign_file(*other, signed_file, "release");
  ASSERT_TRUE(good && foreign);
  std::string edited_comment = *good;
  edited_comment.replace(edited_comment.find("trusted comment: release"), 24, "trusted comment: released");

  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    std::string reason;
  };
  const Case cases[] = {
      {"signed by another key", base64_of(*foreign), payload, "not with the trusted key"},
      {"file altered after signing", base64_of(*good), payload + "!", "does not match the downloaded file"},
      {"trusted comment altered", base64_of(edited_comment), payload, "trusted comment has been altered"},
      {"not a signature", base64_of("hello"), payload, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    sink_ = std::make_shared<TimedSink>();
    server_->route("/api/app-update", [m = manifest("0.2.0", c.signature)](const test::TlsRequest&) {
      return test::TlsReply::json(m);
    });
    serve_download("0.2.0", c.served, 1, 0ms);
    make_updater();
    updater_->run(server_->url(""));
    EXPECT_EQ(sink_->phase_sequence(), (Phases{"checking", "downloading", "error"}));
    auto state = updater_->snapshot();
    ASSERT_TRUE(state.error.has_value());
    EXPECT_TRUE(state.error->starts_with(std::string(kDownloadFailedPrefix))) << *state.error;
    EXPECT_NE(state.error->find(c.reason), std::string::npos) << *state.error;
    EXPECT_FALSE(state.hint.has_value());
    EXPECT_TRUE(log.contains("[ERROR] app-update: " + *state.error));
    EXPECT_EQ(test::read_file(install_path_), "old build");
    EXPECT_TRUE(restarts().empty());
    EXPECT_FALSE(gate_->wait_for(0ms));
  }
}

TEST_F(UpdateFlow, AFailedInstallShowsItsErrorAndKeepsTheGateClosed) {
  publish("0.2.0", std::string(3000, 'i'));
  // The install target is a folder: the staged copy is written, the rename refused.
  std::filesystem::remove(install_path_);
  std::filesystem::create_directory(install_path_);
  make_updater();
  updater_->run(server_->url(""));
  EXPECT_EQ(sink_->phase_sequence(), (Phases{"checking", "downloading", "installing", "error"}));
  auto state = updater_->snapshot();
  ASSERT_TRUE(state.error.has_value());
  EXPECT_TRUE(state.error->starts_with(std::string(kInstallFailedPrefix) + "cannot replace ")) << *state.error;
  EXPECT_NE(state.error->find("Is a directory"), std::string::npos);
  EXPECT_FALSE(state.hint.has_value());
  EXPECT_EQ(state.downloaded, 3000u);
  EXPECT_TRUE(std::filesystem::is_directory(install_path_));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install_dir_), {}), 1);  // staged copy removed
  EXPECT_TRUE(restarts().empty());
  EXPECT_FALSE(gate_->wait_for(0ms));
}

TEST_F(UpdateFlow, APlainHttpDownloadAddressIsRefused) {
  publish("0.2.0", "payload");
  auto insecure = nlohmann::json::parse(manifest("0.2.0", last_signature_));
  std::string url = server_->url("/download/tovra-0.2.0");
  insecure["platforms"]["linux-x86_64"]["url"] = "http" + url.substr(5);
  server_->route("/api/app-update", [m = insecure.dump()](const test::TlsRequest&) { return test::TlsReply::json(m); });
  make_updater();
  updater_->run(server_->url(""));
  auto state = updater_->snapshot();
  EXPECT_EQ(state.phase, Phase::Error);
  ASSERT_TRUE(state.error.has_value());
  EXPECT_TRUE(state.error->starts_with(std::string(kDownloadFailedPrefix) + "Protocol \"http\"")) << *state.error;
  EXPECT_EQ(requests_for("/download/tovra-0.2.0"), 0u);
  EXPECT_EQ(test::read_file(install_path_), "old build");
}

TEST_F(UpdateFlow, ProgressIsAnnouncedAtMostEveryQuarterSecond) {
  const std::string payload = publish("0.2.0", std::string(20 * 4096, 'q'), 20, 40ms);
  make_updater();
  updater_->run(server_->url(""));
  ASSERT_EQ(sink_->phase_sequence(), (Phases{"checking", "downloading", "installing", "restarting"}));

  std::vector<TimedSink::Event> progress;
  for (const auto& e : sink_->events())
    if (e.state["phase"] == "downloading" && e.state["downloaded"] != 0) progress.push_back(e);
  // At least 800 ms of chunks: the first chunk at once, then one every 250 ms at most. A loaded
  // machine stretches the download, so the count has no fixed ceiling; the spacing below bounds it.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().state["downloaded"], 4096);
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].at - progress[i - 1].at, 240ms);
    EXPECT_GT(progress[i].state["downloaded"], progress[i - 1].state["downloaded"]);
  }
  for (const auto& e : progress) EXPECT_EQ(e.state["total"], payload.size());  // from Content-Length
}

TEST_F(UpdateFlow, TooLittleDiskSpaceStopsBeforeTheDownload) {
  // An announced size no disk has: the space rule asks for three times it.
  server_->route("/api/app-update", [m = manifest("0.2.0", "unused", "2000000000000000000")](const test::TlsRequest&) {
    return test::TlsReply::json(m);
  });
  make_updater();
  updater_->run(server_->url(""));

  auto events = sink_->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].state["phase"], "checking");
  EXPECT_TRUE(events[0].state["latestVersion"].is_null());
  EXPECT_EQ(events[1].state["phase"], "checking");  // the offered version, announced by itself
  EXPECT_EQ(events[1].state["latestVersion"], "0.2.0");
  EXPECT_EQ(events[2].state["phase"], "error");
  EXPECT_EQ(events[2].state["error"], std::string(kNoRoomError));
  std::string hint = events[2].state["hint"];
  EXPECT_TRUE(hint.starts_with("พื้นที่ดิสก์ไม่พอสำหรับติดตั้งเวอร์ชันใหม่ ต้องว่างอย่างน้อย 5587935447.7 GB ตอนนี้เหลือ "))
      << hint;
  EXPECT_EQ(requests_for("/download/tovra-0.2.0"), 0u);
  EXPECT_FALSE(gate_->wait_for(0ms));
}

TEST_F(UpdateFlow, AnInterruptedDownloadKeepsTheGateClosedUntilARetryEndsQuietly) {
  // 4000 bytes announced, 2000 sent, then the connection closes.
  auto file = dir_.path() / "p";
  test::write_file(file, std::string(4000, 'h'));
  auto sig = sign_file(key_, file, "release");
  ASSERT_TRUE(sig.has_value());
  server_->route("/api/app-update", [m = manifest("0.2.0", base64_of(*sig))](const test::TlsRequest&) {
    return test::TlsReply::json(m);
  });
  test::TlsReply cut;
  cut.content_type = "application/octet-stream";
  cut.chunks = {std::string(1000, 'h'), std::string(1000, 'h')};
  cut.chunk_delay = 50ms;  // the second chunk falls inside the first one's quarter second
  cut.content_length = 4000;
  server_->route("/download/tovra-0.2.0", [cut](const test::TlsRequest&) { return cut; });

  make_updater();
  updater_->run(server_->url(""));
  auto failed_state = updater_->snapshot();
  EXPECT_EQ(failed_state.phase, Phase::Error);
  EXPECT_EQ(failed_state.downloaded, 1000u);  // the last announced count
  EXPECT_EQ(failed_state.total, 4000u);
  EXPECT_FALSE(failed_state.hint.has_value());
  ASSERT_TRUE(failed_state.error.has_value());
  EXPECT_TRUE(failed_state.error->starts_with(std::string(kDownloadFailedPrefix)));
  EXPECT_FALSE(gate_->wait_for(50ms));

  // The retry: the service now offers nothing newer.
  const size_t before = sink_->events().size();
  server_->route("/api/app-update", [](const test::TlsRequest&) { return test::TlsReply::json("", 204); });
  auto answer = retry(*updater_);
  EXPECT_EQ(answer["phase"], "error");  // the state as it was when asked
  ASSERT_TRUE(sink_->wait_for_phase("idle"));
  ASSERT_TRUE(gate_->wait_for(5s));
  auto events = sink_->events();
  ASSERT_EQ(events.size(), before + 2);
  const auto& checking = events[before].state;
  EXPECT_EQ(checking["phase"], "checking");
  EXPECT_EQ(checking["downloaded"], 1000);  // the earlier attempt's counts stay visible
  EXPECT_EQ(checking["total"], 4000);
  EXPECT_TRUE(checking["error"].is_null());
  EXPECT_TRUE(checking["hint"].is_null());
  EXPECT_EQ(events[before + 1].state["phase"], "idle");
}

TEST_F(UpdateFlow, ARetryWhileAStepRunsStartsNothing) {
  const std::string payload = publish("0.2.0", std::string(8192, 'r'), 2);
  std::promise<void> release = hold_second_chunk(payload);

  make_updater();
  start(*updater_);
  ASSERT_TRUE(sink_->wait_for_phase("downloading"));
  // Wait for the first chunk's announcement so the step is surely mid-download.
  for (int i = 0; i < 200 && updater_->snapshot().downloaded == 0; ++i) std::this_thread::sleep_for(10ms);

  auto answer = retry(*updater_);
  EXPECT_EQ(answer["phase"], "downloading");
  EXPECT_FALSE(updater_->spawn_run(server_->url("")));
  updater_->run(server_->url(""));  // returns at once, sends nothing
  EXPECT_EQ(requests_for("/api/app-update"), 1u);

  release.set_value();
  ASSERT_TRUE(wait_for_restart());
  EXPECT_EQ(requests_for("/api/app-update"), 1u);
  EXPECT_EQ(requests_for("/download/tovra-0.2.0"), 1u);
  EXPECT_EQ(test::read_file(install_path_), payload);
}

TEST_F(UpdateFlow, DroppingTheUpdaterStopsARunningDownloadAndReleasesWaiters) {
  const std::string payload = publish("0.2.0", std::string(8192, 'd'), 2);
  std::promise<void> release = hold_second_chunk(payload);
  make_updater();
  start(*updater_);
  ASSERT_TRUE(sink_->wait_for_phase("downloading"));
  std::thread waiter([g = *gate_] { g.wait(); });
  updater_.reset();  // cancels the transfer and joins the step
  waiter.join();
  EXPECT_FALSE(gate_->is_open());
  EXPECT_EQ(test::read_file(install_path_), "old build");
  EXPECT_TRUE(restarts().empty());
  release.set_value();
}

TEST_F(UpdateFlow, SwitchesSkipTheStepAndOpenTheGate) {
  publish("0.2.0", "unused");
  struct Case {
    const char* qa;
    const char* no_update;
    const char* reason;  // nullptr: the step runs
  };
  const Case cases[] = {
      {nullptr, " yes ", "TOVRA_NO_UPDATE"},
      {"1", "1", "QA run"},
      {"true", nullptr, "QA run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    LogCapture log;
    ScopedEnv qa("TOVRA_QA", c.qa);
    ScopedEnv no("TOVRA_NO_UPDATE", c.no_update);
    sink_ = std::make_shared<TimedSink>();
    Config cfg = config();
    cfg.qa_enabled = [] { return env_yes("TOVRA_QA"); };
    make_updater(cfg);
    start(*updater_);
    EXPECT_TRUE(gate_->is_open());
    EXPECT_EQ(sink_->phases(), Phases{"idle"});
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains(std::string("[INFO] app-update: disabled (") + c.reason + ")"));
    auto answer = retry(*updater_);
    EXPECT_EQ(answer["phase"], "idle");
  }
  EXPECT_TRUE(server_->requests().empty());

  // "YES" in capitals is not the switch: the step runs.
  ScopedEnv no("TOVRA_NO_UPDATE", "YES");
  sink_ = std::make_shared<TimedSink>();
  make_updater();
  start(*updater_);
  ASSERT_TRUE(wait_for_restart());
  EXPECT_EQ(requests_for("/api/app-update"), 1u);
}

}  // namespace
}  // namespace tovra::app_update::testing
