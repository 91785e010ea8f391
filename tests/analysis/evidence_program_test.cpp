// The source evidence commands of the real program: headless `tovra` in a
// scratch home, a project registered with the sqlite3 tool, a prepared
// analysis folder, and the page's calls over loopback HTTP.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "analysis/evidence_fixture.hpp"
#include "app/running_app.hpp"
#include "shell/loopback_client.hpp"
#include "support/result.hpp"

namespace tovra::analysis {
namespace {

namespace fs = std::filesystem;
using test::ok;
using test::read_file;
using test::write_file;
using namespace test_support;

// Signs in as the page does (the launch address sets the session cookie).
struct Page {
  uint16_t port = 0;
  std::string host;
  std::string cookie;

  static Page open(const fs::path& data) {
    std::ifstream in(data / "shell-sign-in-url");
    std::string url;
    std::getline(in, url);
    Page p;
    auto host_start = url.find("://") + 3;
    auto path_start = url.find('/', host_start);
    p.host = url.substr(host_start, path_start - host_start);
    p.port = static_cast<uint16_t>(std::stoi(p.host.substr(p.host.find(':') + 1)));
    test::HttpCall call;
    call.target = url.substr(path_start);
    call.headers = {{"Host", p.host}};
    auto reply = test::http_call(p.port, call);
    auto set_cookie = reply.headers["set-cookie"];
    p.cookie = set_cookie.substr(0, set_cookie.find(';'));
    return p;
  }

  std::string invoke(const std::string& command, const std::string& body) const {
    test::HttpCall call;
    call.method = "POST";
    call.target = "/ipc/" + command;
    call.body = body;
    call.headers = {{"Host", host}, {"Origin", "http://" + host}, {"Cookie", cookie},
                    {"Content-Type", "application/json"}};
    return test::http_call(port, call).body;
  }
};

std::string refused(const std::string& code, const std::string& message) {
  return R"({"ok":false,"error":{"code":")" + code + R"(","message":")" + message + "\"}}";
}

TEST(EvidenceProgram, ThePageReadsTheIndexAndCorrectsATranscript) {
  test::TempDir home;
  const fs::path project = home.path() / "งาน ถ่ายทำ";
  const std::string video_hash = hash_of('a');
  const std::string audio_hash = hash_of('b');
  auto video = complete_video(video_hash, "a.mp4");
  auto voice = complete_video(audio_hash, "voice.mp4");  // the user wants its sound only
  write_manifest(project, video);
  write_manifest(project, voice);
  make_files(project, video);
  make_files(project, voice);
  write_file(evidence_dir(project, video_hash, "video") / "preview.mp4", "mp4");
  Index index;
  index.assets = {video, voice};
  index.audio_only_paths = {"voice.mp4"};
  write_index(project, index);

  test::RunningApp app(home.path(), {{"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                                     {"XDG_CACHE_HOME", (home.path() / ".cache").string()}});
  ASSERT_TRUE(app.wait_for("no display; open http://127.0.0.1:")) << app.output();
  const std::string insert =
      "sqlite3 -cmd '.timeout 5000' '" + (app.data_dir() / "control.sqlite3").string() +
      "' \"INSERT INTO project_registry (project_id, project_db_path, footage_folder, created_at_ms, updated_at_ms) "
      "VALUES ('p1', '" + (project / "Tovra/project.sqlite3").string() + "', '" + project.string() + "', 1, 1)\"";
  ASSERT_EQ(std::system(insert.c_str()), 0);
  auto page = Page::open(app.data_dir());
  ASSERT_FALSE(page.cookie.empty());

  const std::string answer = page.invoke("source_evidence", R"({"projectId":"p1"})");
  EXPECT_EQ(answer, R"({"ok":true,"value":)" + json::to_compact(load(project)) + "}");
  auto value = nlohmann::json::parse(answer)["value"];
  EXPECT_EQ(value["assets"][0]["previewPath"], "Tovra/analysis/" + video_hash + "/preview.mp4");
  EXPECT_EQ(value["assets"][1]["kind"], "audio");
  EXPECT_EQ(value["assets"][1]["frames"], nlohmann::json::array());
  EXPECT_EQ(value["assets"][1]["visualComplete"], false);
  EXPECT_EQ(answer.find("\n"), std::string::npos) << "the interface gets compact text";

  EXPECT_EQ(page.invoke("edit_source_transcript",
                        R"({"projectId":"p1","hash":")" + video_hash + R"(","segment":"s1","text":"สวัสดีค่ะ"})"),
            R"({"ok":true,"value":null})");
  auto manifest = ok(json::read_text<Evidence>(read_file(evidence_dir(project, video_hash, "video") / "manifest.json")));
  EXPECT_EQ(manifest.segments[0].edited_text, "สวัสดีค่ะ");
  EXPECT_EQ(manifest.segments[0].text, "สวัสดี");
  auto stored = ok(json::read_text<Index>(read_file(root(project) / "index.json")));
  EXPECT_EQ(stored.assets[0].segments[0].edited_text, "สวัสดีค่ะ");
  EXPECT_EQ(stored.assets[0].segments[0].text, "สวัสดี");

  EXPECT_EQ(page.invoke("edit_source_transcript",
                        R"({"projectId":"p1","hash":")" + std::string(63, 'a') + R"(","segment":"s1","text":"x"})"),
            refused("INVALID", "invalid: invalid asset id"));
  EXPECT_EQ(page.invoke("edit_source_transcript",
                        R"({"projectId":"p1","hash":")" + video_hash + R"(","segment":"s9","text":"x"})"),
            refused("INVALID", "invalid: ไม่พบคำพูดช่วงนี้"));
  EXPECT_EQ(page.invoke("source_evidence", R"({"projectId":"nope"})"), refused("NOT_FOUND", "not found: nope"));
  EXPECT_EQ(page.invoke("edit_source_transcript",
                        R"({"projectId":"nope","hash":")" + video_hash + R"(","segment":"s1","text":"x"})"),
            refused("NOT_FOUND", "not found: nope"));
  EXPECT_EQ(app.stop(SIGTERM), 0) << app.output();
}

}  // namespace
}  // namespace tovra::analysis
