// The speech model status over IPC from the real program, started headless
// in a private home folder with file key slots.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

#include "app/running_app.hpp"
#include "shell/loopback_client.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// Signs in as the page does and calls IPC commands through the real endpoint.
struct Page {
  uint16_t port = 0;
  std::string origin;
  std::string cookie;

  static Page open(const fs::path& data) {
    std::ifstream in(data / "shell-sign-in-url");
    std::string url;
    std::getline(in, url);
    Page p;
    const auto host_start = url.find("://") + 3;
    const auto path_start = url.find('/', host_start);
    p.origin = url.substr(0, path_start);
    const auto host = url.substr(host_start, path_start - host_start);
    p.port = static_cast<uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    test::HttpCall call;
    call.target = url.substr(path_start);
    call.headers = {{"Host", host}};
    auto reply = test::http_call(p.port, call);
    const auto set_cookie = reply.headers["set-cookie"];
    p.cookie = set_cookie.substr(0, set_cookie.find(';'));
    return p;
  }

  test::HttpReply invoke(const std::string& command) const {
    test::HttpCall call;
    call.method = "POST";
    call.target = "/ipc/" + command;
    call.body = "{}";
    call.headers = {{"Host", origin.substr(origin.find("://") + 3)},
                    {"Origin", origin},
                    {"Cookie", cookie},
                    {"Content-Type", "application/json"}};
    return test::http_call(port, call);
  }
};

std::string status_with_cloud(bool cloud) {
  return std::string(R"({"ok":true,"value":{"ready":false,"localReady":false,"vadReady":false,"dubReady":false,"cloud":)") +
         (cloud ? "true" : "false") +
         R"(,"downloading":false,"preparing":false,"downloaded":0,"total":4133900022,"error":null}})";
}

std::string status_of_a_run(const std::optional<std::string>& openrouter_key) {
  test::TempDir home;
  const fs::path data = home.path() / ".local/share/app.tovra.desktop";
  if (openrouter_key) {
    const fs::path secrets = data / "secrets";
    fs::create_directories(secrets);
    fs::permissions(data, fs::perms::owner_all);
    fs::permissions(secrets, fs::perms::owner_all);
    test::write_file(secrets / "openrouter-api-key.txt", *openrouter_key + "\n");
    fs::permissions(secrets / "openrouter-api-key.txt", fs::perms::owner_read | fs::perms::owner_write);
  }
  test::RunningApp app(home.path(), {{"TOVRA_QA", "1"}, {"XDG_RUNTIME_DIR", (home.path() / "run").string()}});
  if (!app.wait_for("no display; open http://127.0.0.1:")) return "no start: " + app.output();
  const Page page = Page::open(app.data_dir());
  auto reply = page.invoke("speech_model_status");
  // Answered again from the kept status, the same.
  auto again = page.invoke("speech_model_status");
  app.stop();
  if (reply.status != 200 || again.body != reply.body) return "unexpected: " + reply.body + " / " + again.body;
  return reply.body;
}

TEST(SpeechStatusApp, TheRealProgramAnswersTheTenKeysInOrder) {
  EXPECT_EQ(status_of_a_run(std::nullopt), status_with_cloud(false));
  EXPECT_EQ(status_of_a_run("sk-or-v1-test-key-0123456789"), status_with_cloud(true));
}

}  // namespace
}  // namespace tovra
