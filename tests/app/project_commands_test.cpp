// The project commands in the real program, headless, with private XDG
// folders: a page session signed in from the owner-only sign-in address
// creates, lists, loads, saves, renames, relinks, forgets and deletes
// projects, and queues a render that the stand-in executor fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "app/running_app.hpp"
#include "db/sqlite.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "process/lavfi.hpp"
#include "shell/loopback_client.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ok;

struct Page {
  uint16_t port = 0;
  std::string host, origin, cookie;

  static Page sign_in(const fs::path& data) {
    const fs::path file = data / "shell-sign-in-url";
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the sign-in address is for its owner only";
    std::ifstream in(file);
    std::string url;
    std::getline(in, url);
    Page p;
    auto host_start = url.find("://") + 3;
    auto path_start = url.find('/', host_start);
    p.origin = url.substr(0, path_start);
    p.host = url.substr(host_start, path_start - host_start);
    p.port = static_cast<uint16_t>(std::stoi(p.host.substr(p.host.find(':') + 1)));
    test::HttpCall call;
    call.target = url.substr(path_start);
    call.headers = {{"Host", p.host}};
    auto set_cookie = test::http_call(p.port, call).headers["set-cookie"];
    p.cookie = set_cookie.substr(0, set_cookie.find(';'));
    return p;
  }

  std::map<std::string, std::string> headers() const {
    return {{"Host", host}, {"Origin", origin}, {"Cookie", cookie}, {"Content-Type", "application/json"}};
  }

  // The envelope of one call, as text.
  std::string call(const std::string& command, const json::Value& args) const {
    test::HttpCall c{.method = "POST", .target = "/ipc/" + command, .headers = headers(), .body = json::compact(args)};
    auto reply = test::http_call(port, c);
    EXPECT_EQ(reply.status, 200) << command;
    return reply.body;
  }
  json::Value value(const std::string& command, const json::Value& args) const {
    auto text = call(command, args);
    auto envelope = ok(json::parse(text));
    EXPECT_EQ(envelope["ok"], true) << command << ": " << text;
    return envelope["value"];
  }
};

class RealProgramProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"data", "config", "cache"}) fs::create_directories(home_.path() / "xdg" / d);
    app_.emplace(home_.path(), std::map<std::string, std::string>{
                                   {"XDG_DATA_HOME", (home_.path() / "xdg/data").string()},
                                   {"XDG_CONFIG_HOME", (home_.path() / "xdg/config").string()},
                                   {"XDG_CACHE_HOME", (home_.path() / "xdg/cache").string()}});
    ASSERT_TRUE(app_->wait_for("no display; open http://127.0.0.1:")) << app_->output();
    page_ = Page::sign_in(data_dir());
    ASSERT_FALSE(page_.cookie.empty());
  }
  fs::path data_dir() const { return home_.path() / "xdg/data/app.tovra.desktop"; }

  test::TempDir home_;
  std::optional<test::RunningApp> app_;
  Page page_;
};

TEST_F(RealProgramProjects, AProjectFromCreationToTheTrash) {
  const fs::path footage = home_.path() / "Footage";
  fs::create_directories(footage);
  ASSERT_TRUE(test::make_clip(footage / "a.mp4"));
  ASSERT_TRUE(test::make_clip(footage / "b.mp4", "320x240", 0.5));

  test::WsClient events;
  ASSERT_TRUE(events.connect(page_.port, "/events", page_.headers()));
  ASSERT_TRUE(events.read());  // hello

  // Created: the summary, keys in order.
  auto created = page_.call("create_project", {{"name", "Cafe"}, {"brand", "Brand"},
                                               {"footageFolder", footage.string()}, {"aspect", "9:16"},
                                               {"audioSource", "app"}});
  const std::string db_file = (footage / "Tovra/project.sqlite3").string();
  EXPECT_THAT(created, ::testing::MatchesRegex(
                           R"(\{"ok":true,"value":\{"project_id":"[0-9a-f-]{36}","name":"Cafe","footage_folder":")" +
                           footage.string() + R"(","project_db_path":")" + db_file +
                           R"(","last_opened_at_ms":[0-9]+,"unavailable_reason":null,"status":"setup","meta":".+",)"
                           R"("updated_at_ms":[0-9]+,"created_at_ms":[0-9]+,"cover_frames":\[\],"done_thumbs":\[\],)"
                           R"("footage_count":0\}\})"));
  const std::string id = ok(json::parse(created))["value"]["project_id"];

  // The rows, as sqlite3 sees them.
  auto sqlite = [](const std::string& file, const std::string& sql) {
    auto r = test::run("sqlite3", {file, sql});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(sqlite(db_file, "SELECT id || '|' || name || '|' || aspect_ratio FROM projects"), id + "|Cafe|9:16\n");
  EXPECT_EQ(sqlite((data_dir() / "control.sqlite3").string(),
                   "SELECT project_id || '|' || display_name_cache || '|' || footage_folder FROM project_registry"),
            id + "|Cafe|" + footage.string() + "\n");

  auto listed = page_.value("list_projects", json::Value::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["project_id"], id);

  // Load, then a save from a stale revision: the conflict, nothing written.
  auto bundle = page_.value("load_project_bundle", {{"projectId", id}});
  const int64_t revision = bundle["revision"];
  const std::string project_row = sqlite(db_file, "SELECT * FROM projects");
  auto edited = bundle;
  edited["name"] = "Cafe renamed in the editor";
  EXPECT_EQ(page_.call("save_project_bundle", {{"projectId", id}, {"bundle", edited}, {"baseRevision", revision - 1}}),
            R"({"ok":false,"error":{"code":"REVISION_CONFLICT","message":"revision conflict: project changed while )"
            R"(you were editing (you had revision )" +
                std::to_string(revision - 1) + ", it is now " + std::to_string(revision) +
                R"(); reload and try again"}})");
  EXPECT_EQ(sqlite(db_file, "SELECT * FROM projects"), project_row);

  // Rename: revision + 1, told on the event stream.
  EXPECT_TRUE(page_.value("rename_project", {{"projectId", id}, {"name", " Cafe Two "}}).is_null());
  bool told = false;
  for (int i = 0; i < 20 && !told; ++i) {
    auto message = events.read();
    if (!message) break;
    auto event = ok(json::parse(*message));
    if (event["event"] == "project://changed") {
      EXPECT_EQ(event["payload"]["projectId"], id);
      EXPECT_EQ(event["payload"]["revision"], revision + 1);
      told = true;
    }
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(page_.value("load_project_bundle", {{"projectId", id}})["revision"], revision + 1);

  // A render queued, then failed by the stand-in executor.
  auto clip = page_.value("create_clip", {{"projectId", id}, {"name", "Clip"}, {"hook", "Hook"}});
  const std::string job = page_.value("enqueue_render", {{"projectId", id}, {"clipId", clip["id"]}});
  std::string state;
  for (int i = 0; i < 200 && state != "failed"; ++i) {
    auto jobs = page_.value("list_project_queue", {{"projectId", id}});
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["job_id"], job);
    state = jobs[0]["state"];
    if (state == "failed") {
      // The queue records an executor's failure under its own code, with the
      // executor's coded message.
      const std::string message = jobs[0]["error_message"];
      EXPECT_THAT(message, ::testing::StartsWith("RENDER_UNAVAILABLE · ")) << json::compact(jobs[0]);
    }
    else std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(state, "failed");

  // Relink to the moved folder, forget, bring it back, delete to the Trash.
  const fs::path moved = home_.path() / "Footage moved";
  fs::rename(footage, moved);
  auto relinked = page_.value("relink_project", {{"projectId", id}, {"footageFolder", moved.string()}});
  EXPECT_EQ(relinked["footage_folder"], moved.string());
  EXPECT_TRUE(relinked["unavailable_reason"].is_null());
  EXPECT_TRUE(page_.value("forget_project", {{"projectId", id}}).is_null());
  EXPECT_EQ(page_.value("list_projects", json::Value::object()).size(), 0u);
  EXPECT_EQ(page_.value("inspect_folder", {{"path", moved.string()}})["projectId"], id);
  EXPECT_TRUE(page_.value("delete_project", {{"projectId", id}}).is_null());
  EXPECT_FALSE(fs::exists(moved / "Tovra"));
  EXPECT_TRUE(fs::exists(moved / "a.mp4"));
  EXPECT_TRUE(fs::exists(moved / "b.mp4"));
  EXPECT_TRUE(fs::exists(home_.path() / "xdg/data/Trash/files/Tovra/project.sqlite3"));
  EXPECT_EQ(page_.value("list_projects", json::Value::object()).size(), 0u);

  // A name the table does not take, and an argument that cannot be read.
  EXPECT_EQ(page_.call("LIST_PROJECTS", json::Value::object()), R"({"ok":false,"error":"Command LIST_PROJECTS not found"})");
  EXPECT_EQ(page_.call("rename_project", {{"projectId", id}}),
            R"({"ok":false,"error":"invalid args `name` for command `rename_project`: command rename_project missing )"
            R"(required key name"})");

  EXPECT_EQ(app_->stop(SIGTERM), 0) << app_->output();
}

}  // namespace
}  // namespace tovra
