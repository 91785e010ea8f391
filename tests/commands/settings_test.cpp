// The folder inspection, the scan estimate and the settings commands, through
// the registry where the page's wire form matters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "../ipc/call_matchers.hpp"
#include "app_fixture.hpp"
#include "commands/commands.hpp"
#include "commands/projects.hpp"
#include "commands/settings.hpp"
#include "db/registry.hpp"
#include "ipc/registry.hpp"
#include "mcp/navigation/ui_ready.hpp"
#include "project_control/claim.hpp"

namespace tovra::commands {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;

class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override { register_commands(registry_, s_); }
  std::string create(const std::string& folder) {
    return ok(create_project_inner(s_, {.name = "Cafe", .brand = "B", .footage_folder = app_.folder(folder).string(),
                                        .aspect = "9:16", .audio_source = "app"}))
        .project_id;
  }
  std::string call(const std::string& name, const std::string& body) { return ok(registry_.call(name, body)); }

  test::LockOrderWatch watch_;
  test::AppFixture app_;
  Services s_ = app_.services();
  ipc::Registry registry_;
};

TEST_F(SettingsCommands, ConcurrencyIsClampedNeverRefused) {
  struct Case {
    const char* command;
    int64_t given, stored;
  } cases[] = {{"set_render_concurrency", 0, 1}, {"set_render_concurrency", -3, 1}, {"set_render_concurrency", 1, 1},
               {"set_render_concurrency", 3, 3}, {"set_render_concurrency", 4, 4},  {"set_render_concurrency", 9, 4},
               {"set_motion_concurrency", 0, 1}, {"set_motion_concurrency", 5, 5},  {"set_motion_concurrency", 6, 5}};
  for (const auto& c : cases) {
    auto reply = call(c.command, R"({"value":)" + std::to_string(c.given) + "}");
    const std::string key = std::string(c.command) == "set_render_concurrency" ? "render" : "motion";
    EXPECT_THAT(reply, ::testing::HasSubstr("\"" + key + "_concurrency\":" + std::to_string(c.stored)))
        << c.command << " " << c.given;
  }
  EXPECT_THAT(registry_.call("set_render_concurrency", R"({"value":2.5})"),
              test::IsRefusal("invalid args `value` for command `set_render_concurrency`: invalid type: floating "
                              "point `2.5`, expected i64"));
  EXPECT_THAT(call("get_settings", "{}"), ::testing::StartsWith(R"({"render_concurrency":4,"motion_concurrency":5,)"));
}

TEST_F(SettingsCommands, BrandLookIsStoredTrimmedWithANewRevisionAndAnEvent) {
  auto id = create("a");
  EXPECT_EQ(call("project_brand_look", R"({"projectId":")" + id + "\"}"),
            R"({"accent":"","bg":"","text":"","font":"","fontFile":""})");
  const auto before = ok(project_save_version(s_, id)).revision;
  call("set_project_brand_look",
       R"({"projectId":")" + id + R"(","look":{"accent":"  #ff0000 ","bg":"#000","fontFile":" /f.ttf"}})");
  EXPECT_EQ(call("project_brand_look", R"({"projectId":")" + id + "\"}"),
            R"({"accent":"#ff0000","bg":"#000","text":"","font":"","fontFile":"/f.ttf"})");
  EXPECT_EQ(ok(project_save_version(s_, id)).revision, before + 1);
  EXPECT_EQ(app_.sink->events().back().second["revision"], before + 1);

  call("set_project_brand_voice", R"({"projectId":")" + id + R"(","voice":{"tone":" warm ","banned":"cheap"}})");
  EXPECT_EQ(call("project_brand_voice", R"({"projectId":")" + id + "\"}"),
            R"({"spelling_rule":"","tone":"warm","banned":"cheap","logo_path":""})");
  EXPECT_EQ(app_.sink->events().back().second["revision"], before + 2);

  ok(app_.state->control_db->read([&](db::Connection& c) -> Result<void> {
    // A live workflow run, active just now, holds the project.
    TRY(c.execute("INSERT OR REPLACE INTO workflow_runs (id, data) VALUES ('run-1', json_set(?1, '$.updatedAt', "
                    "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)))",
                    R"({"id":"run-1","status":"running"})"));
    TRY(project_control::claim(c, id, "run-1", "run"));
    return {};
  }));
  EXPECT_THAT(registry_.call("set_project_brand_look", R"({"projectId":")" + id + R"(","look":{"accent":"x"}})"),
              IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_THAT(registry_.call("set_project_brand_voice", R"({"projectId":")" + id + R"(","voice":{"tone":"x"}})"),
              IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_THAT(registry_.call("save_wizard_position", R"({"projectId":")" + id + R"(","uiPhase":"board","uiSetupStep":2})"),
              IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  // Reading goes on while the AI holds the project.
  EXPECT_THAT(call("project_brand_look", R"({"projectId":")" + id + "\"}"), ::testing::HasSubstr("#ff0000"));
  EXPECT_EQ(ok(project_save_version(s_, id)).revision, before + 2);
}

TEST_F(SettingsCommands, WizardPositionKeepsTheFurthestStepAndRefusesAnUnknownPhase) {
  auto id = create("a");
  ok(save_wizard_position(s_, id, "board", 5, std::nullopt));
  ok(save_wizard_position(s_, id, "result", 2, std::string("c1")));
  auto row = ok(with_project(s_, id, [&](db::Connection& c) {
    return c.query_row(
        "SELECT ui_phase, ui_setup_step, ui_max_setup_step, active_clip_id FROM projects WHERE id = ?1",
        [](db::Statement& q) {
          return q.text(0) + "|" + std::to_string(q.int64(1)) + "|" + std::to_string(q.int64(2)) + "|" + q.text(3);
        },
        id);
  }));
  EXPECT_EQ(row, "result|2|5|c1");
  const auto revision = ok(project_save_version(s_, id)).revision;
  EXPECT_THAT(save_wizard_position(s_, id, "nowhere", 1, std::nullopt), IsErr("DB_ERROR", "CHECK constraint"));
  EXPECT_EQ(ok(project_save_version(s_, id)).revision, revision);
}

TEST_F(SettingsCommands, SaveVersionReadsWithoutOpeningTheProject) {
  auto a = create("a");
  auto b = create("b");
  auto v = ok(project_save_version(s_, a));
  EXPECT_GE(v.updated_at, 1);
  {
    std::lock_guard lock(app_.state->project->mutex);
    EXPECT_EQ(app_.state->project->handle->project_id, b);
  }
  EXPECT_THAT(project_save_version(s_, "nope"), IsErr("NOT_FOUND", "not found: nope"));
  fs::rename(app_.folder("a"), app_.folder("a-away"));
  EXPECT_THAT(project_save_version(s_, a),
              IsErr("INVALID", "invalid: project database not found at " +
                                   (app_.folder("a") / "Tovra/project.sqlite3").string() +
                                   "; the footage folder may have moved"));
  EXPECT_FALSE(fs::exists(app_.folder("a")));
}

TEST_F(SettingsCommands, InspectionAnswersWhatThePathIsAndRegistersAProjectFoundThere) {
  fs::create_directories(app_.folder("plain"));
  std::ofstream(app_.folder("plain") / "clip.mov") << "x";
  struct Case {
    std::string path;
    std::string reply;
  } cases[] = {
      {(app_.folder("plain") / "clip.mov").string(),
       R"({"isFolder":false,"path":")" + (app_.folder("plain") / "clip.mov").string() +
           R"(","name":"clip.mov","projectId":null,"projectName":null})"},
      {app_.folder("missing").string(), R"({"isFolder":false,"path":")" + app_.folder("missing").string() +
                                            R"(","name":"missing","projectId":null,"projectName":null})"},
      {app_.folder("plain").string(), R"({"isFolder":true,"path":")" + app_.folder("plain").string() +
                                          R"(","name":"plain","projectId":null,"projectName":null})"},
      {"/", R"({"isFolder":true,"path":"/","name":"/","projectId":null,"projectName":null})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("inspect_folder", R"({"path":")" + c.path + "\"}"), c.reply) << c.path;
  EXPECT_TRUE(ok(list_projects_inner(s_)).empty());

  // A project folder moved elsewhere and forgotten comes back under its id and name.
  auto id = create("a");
  ok(forget_project_inner(s_, id));
  fs::rename(app_.folder("a"), app_.folder("copied"));
  EXPECT_EQ(call("inspect_folder", R"({"path":")" + app_.folder("copied").string() + "\"}"),
            R"({"isFolder":true,"path":")" + app_.folder("copied").string() + R"(","name":"copied","projectId":")" +
                id + R"(","projectName":"Cafe"})");
  auto rows = ok(list_projects_inner(s_));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].project_db_path, (app_.folder("copied") / "Tovra/project.sqlite3").string());
  EXPECT_EQ(rows[0].unavailable_reason, std::nullopt);
}

TEST_F(SettingsCommands, ScanEstimateCountsMediaWithoutHiddenFilesOrTheWorkFolder) {
  const auto folder = app_.folder("footage");
  auto write = [&](const std::string& rel, size_t bytes) {
    fs::create_directories((folder / rel).parent_path());
    std::ofstream(folder / rel) << std::string(bytes, 'x');
  };
  write("a.mp4", 10);
  write("sub/b.mov", 20);
  write("c.mp4", 30);
  write("voice.wav", 5);
  write("p1.jpg", 1);
  write("p2.png", 1);
  write(".hidden.mp4", 100);
  write("Tovra/render.mp4", 100);
  EXPECT_EQ(call("scan_estimate", R"({"folder":")" + folder.string() + "\"}"),
            R"({"files":6,"videos":3,"images":2,"audios":1,"sizeBytes":67,"videoSizeBytes":60,)"
            R"("videoFiles":[{"path":"a.mp4","sizeBytes":10},{"path":"c.mp4","sizeBytes":30},)"
            R"({"path":"sub/b.mov","sizeBytes":20}],"audioFiles":[{"path":"voice.wav","sizeBytes":5}]})");
  EXPECT_EQ(call("scan_estimate", R"({"folder":"/no/such/folder"})"),
            R"({"files":0,"videos":0,"images":0,"audios":0,"sizeBytes":0,"videoSizeBytes":0,"videoFiles":[],)"
            R"("audioFiles":[]})");
}

TEST_F(SettingsCommands, UiReadySetsTheFlagForGood) {
  EXPECT_EQ(call("ui_ready", "{}"), "null");
  EXPECT_EQ(call("ui_ready", R"({"anything":1})"), "null");
  EXPECT_TRUE(mcp::navigation::UI_READY.load());
}

}  // namespace
}  // namespace tovra::commands
