// The project commands on real SQLite files: the one open project, creation,
// the list, bundle load and save, rename, forget, delete and relink, with the
// lock-order checker watching every step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app_fixture.hpp"
#include "commands/projects.hpp"
#include "db/project_open.hpp"
#include "db/registry.hpp"
#include "ipc/registry.hpp"
#include "commands/commands.hpp"
#include "json/write.hpp"
#include "project_control/claim.hpp"

namespace tovra::commands {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ProjectCommands : public ::testing::Test {
 protected:
  CreateProject request(const fs::path& folder, const std::string& name = "Cafe") {
    return {.name = name, .brand = "Brand", .footage_folder = folder.string(), .aspect = "9:16",
            .audio_source = "app"};
  }
  models::ProjectSummary create(const std::string& folder, const std::string& name = "Cafe") {
    return ok(create_project_inner(s_, request(app_.folder(folder), name)));
  }
  // The connection the slot holds now (null when empty): compared to tell a
  // reused connection from a reopened one.
  const void* open_connection() {
    std::lock_guard lock(app_.state->project->mutex);
    auto& h = app_.state->project->handle;
    return h ? static_cast<const void*>(h->db.raw()) : nullptr;
  }
  std::optional<std::string> open_id() {
    std::lock_guard lock(app_.state->project->mutex);
    auto& h = app_.state->project->handle;
    return h ? std::optional(h->project_id) : std::nullopt;
  }
  std::optional<models::ProjectSummary> registry_row(const std::string& id) {
    return ok(app_.state->control_db->read([&](db::Connection& c) { return db::control::registry_get(c, id); }));
  }
  int64_t count(const fs::path& db_file, const std::string& sql) {
    auto conn = ok(db::Connection::open(db_file));
    return ok(conn.query_row(sql, [](db::Statement& q) { return q.int64(0); }));
  }

  test::LockOrderWatch watch_;
  test::AppFixture app_;
  Services s_ = app_.services();
};

TEST_F(ProjectCommands, CreationAnswersTheSummaryRegistersAndOpensTheProject) {
  auto summary = create("new/footage");  // a folder that does not exist yet
  const fs::path db_file = app_.folder("new/footage") / "Tovra" / "project.sqlite3";
  EXPECT_TRUE(fs::exists(db_file));
  auto written = json::compact(models::to_json(summary));
  EXPECT_THAT(written, ::testing::StartsWith(R"({"project_id":")"));
  EXPECT_THAT(written, HasSubstr(R"(","name":"Cafe","footage_folder":")" + app_.folder("new/footage").string() +
                                 R"(","project_db_path":")" + db_file.string() + R"(","last_opened_at_ms":)"));
  EXPECT_THAT(written, HasSubstr(R"(,"unavailable_reason":null,"status":"setup","meta":"ยังไม่ได้เลือกคอนเซปต์","updated_at_ms":)"));
  auto row = registry_row(summary.project_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->project_db_path, db_file.string());
  EXPECT_EQ(row->name, "Cafe");
  EXPECT_TRUE(row->last_opened_at_ms.has_value());
  EXPECT_EQ(open_id(), summary.project_id);
  EXPECT_EQ(count(db_file, "SELECT COUNT(*) FROM projects"), 1);
}

TEST_F(ProjectCommands, CreationRefusesAFolderThatHoldsAProjectAndReusesAnEmptyDatabase) {
  auto first = create("a", "First");
  auto other = create("b");
  EXPECT_EQ(open_id(), other.project_id);
  EXPECT_THAT(create_project_inner(s_, request(app_.folder("a"), "Second")),
              IsErr("INVALID", "invalid: this footage folder already has a Tovra project: project_id \"" +
                                   first.project_id +
                                   "\" named \"First\" (1 project row(s)); open it instead of creating a new one "
                                   "(open_project with that project_id)"));
  EXPECT_EQ(open_id(), other.project_id);
  EXPECT_EQ(count(app_.folder("a") / "Tovra/project.sqlite3", "SELECT COUNT(*) FROM projects"), 1);

  // A database with no project row is taken over.
  ok(db::open_project(app_.folder("c") / "Tovra/project.sqlite3"));
  auto third = create("c");
  EXPECT_EQ(count(app_.folder("c") / "Tovra/project.sqlite3", "SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(open_id(), third.project_id);
}

TEST_F(ProjectCommands, CreationRefusesABadAspectAndAFolderThatIsNotAnAbsolutePathWritingNothing) {
  auto bad_aspect = request(app_.folder("x"));
  bad_aspect.aspect = "wide";
  EXPECT_THAT(create_project_inner(s_, bad_aspect), IsErr("INVALID", ""));
  EXPECT_FALSE(fs::exists(app_.folder("x")));
  // An empty or relative folder would put the database beside the process's
  // working folder; both are refused before anything is made.
  const fs::path cwd = fs::current_path();
  fs::current_path(app_.dir.path());
  for (std::string folder : {"", "relative/footage", "."}) {
    auto r = request(folder);
    EXPECT_THAT(create_project_inner(s_, r), IsErr("INVALID", "ต้องเลือกโฟลเดอร์คลิปด้วยพาธเต็ม")) << folder;
  }
  EXPECT_FALSE(fs::exists(app_.dir.path() / "Tovra"));
  EXPECT_FALSE(fs::exists(app_.dir.path() / "relative"));
  fs::current_path(cwd);
  EXPECT_TRUE(ok(list_projects_inner(s_)).empty());
}

TEST_F(ProjectCommands, TwoCreationsOnOneFolderLeaveOneProject) {
  for (int round = 0; round < 8; ++round) {
    const fs::path folder = app_.folder("race-" + std::to_string(round));
    std::atomic<int> made{0}, refused{0};
    auto attempt = [&] {
      auto r = create_project_inner(s_, request(folder));
      (r ? made : refused)++;
    };
    std::thread a(attempt), b(attempt);
    a.join();
    b.join();
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(count(folder / "Tovra/project.sqlite3", "SELECT COUNT(*) FROM projects"), 1);
  }
  EXPECT_EQ(ok(list_projects_inner(s_)).size(), 8u);
}

TEST_F(ProjectCommands, TheOpenProjectIsReusedReplacedAndDroppedWhenStale) {
  auto a = create("a");
  auto b = create("b");
  // B is open after its creation; A's command replaces it, and again.
  ok(open_project_cmd(s_, b.project_id));
  const void* b_conn = open_connection();
  ok(open_project_cmd(s_, b.project_id));
  EXPECT_EQ(open_connection(), b_conn);
  ok(open_project_cmd(s_, a.project_id));
  EXPECT_EQ(open_id(), a.project_id);

  // A project that cannot be opened leaves the open one in place.
  EXPECT_THAT(open_project_cmd(s_, "nope"), IsErr("NOT_FOUND", "not found: project nope"));
  EXPECT_EQ(open_id(), a.project_id);
  fs::rename(app_.folder("b") / "Tovra", app_.folder("b") / "Moved");
  const std::string b_db = (app_.folder("b") / "Tovra" / "project.sqlite3").string();
  EXPECT_THAT(open_project_cmd(s_, b.project_id),
              IsErr("INVALID", "invalid: project database not found at " + b_db +
                                   "; the footage folder may have moved"));
  EXPECT_EQ(open_id(), a.project_id);

  // The open project's file removed: the handle is dropped and the slot left empty.
  fs::rename(app_.folder("a") / "Tovra", app_.folder("a") / "Gone");
  EXPECT_THAT(open_project_cmd(s_, a.project_id), IsErr("INVALID", "project database not found"));
  EXPECT_EQ(open_id(), std::nullopt);

  // The registry naming a new path: the next command opens the new file.
  fs::rename(app_.folder("a") / "Gone", app_.folder("a") / "Tovra");
  ok(open_project_cmd(s_, a.project_id));
  const void* a_conn = open_connection();
  fs::create_directories(app_.folder("a2"));
  fs::copy(app_.folder("a") / "Tovra", app_.folder("a2") / "Tovra", fs::copy_options::recursive);
  ok(app_.state->control_db->read([&](db::Connection& c) {
    return db::control::registry_relink(c, a.project_id, (app_.folder("a2") / "Tovra/project.sqlite3").string(),
                                        app_.folder("a2").string());
  }));
  ok(open_project_cmd(s_, a.project_id));
  {
    std::lock_guard lock(app_.state->project->mutex);
    EXPECT_EQ(app_.state->project->handle->db_path, app_.folder("a2") / "Tovra/project.sqlite3");
  }
  (void)a_conn;

  // The registry row gone while the file stays: the open handle is kept; once
  // closed, the project no longer opens.
  ok(app_.state->control_db->read([&](db::Connection& c) {
    return c.execute("DELETE FROM project_registry WHERE project_id = ?1", a.project_id);
  }));
  ok(open_project_cmd(s_, a.project_id));
  close_if_open(*s_.project, "someone-else");
  EXPECT_EQ(open_id(), a.project_id);
  close_if_open(*s_.project, a.project_id);
  EXPECT_EQ(open_id(), std::nullopt);
  EXPECT_THAT(open_project_cmd(s_, a.project_id), IsErr("NOT_FOUND", "not found: project " + a.project_id));
}

TEST_F(ProjectCommands, TheListMarksMissingFoldersAndWorkAndClearsTheMarkWhenTheyComeBack) {
  auto a = create("a");
  auto b = create("b");
  fs::rename(app_.folder("a"), app_.folder("a-away"));
  fs::rename(app_.folder("b") / "Tovra", app_.folder("b") / "Away");
  auto rows = ok(list_projects_inner(s_));
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::optional<std::string>> reasons;
  for (const auto& r : rows) reasons[r.project_id] = r.unavailable_reason;
  EXPECT_EQ(reasons[a.project_id], "folder_missing");
  EXPECT_EQ(reasons[b.project_id], "work_missing");
  EXPECT_EQ(registry_row(a.project_id)->unavailable_reason, "folder_missing");
  fs::rename(app_.folder("a-away"), app_.folder("a"));
  fs::rename(app_.folder("b") / "Away", app_.folder("b") / "Tovra");
  for (const auto& r : ok(list_projects_inner(s_))) EXPECT_EQ(r.unavailable_reason, std::nullopt) << r.project_id;
  EXPECT_EQ(registry_row(a.project_id)->unavailable_reason, std::nullopt);
}

TEST_F(ProjectCommands, LoadingStampsTheProjectAndSavingChecksTheBaseRevision) {
  auto a = create("a");
  auto b = create("b");
  auto bundle = ok(load_project_bundle_inner(s_, a.project_id));
  EXPECT_EQ(open_id(), a.project_id);
  EXPECT_EQ(ok(list_projects_inner(s_)).front().project_id, a.project_id);
  const auto revision = bundle.revision;

  auto edited = bundle;
  edited.name = "Cafe v2";
  const std::string before = json::to_compact(ok(load_project_bundle_inner(s_, a.project_id)));
  for (std::int64_t stale : {revision - 1, revision + 1}) {
    EXPECT_THAT(save_project_bundle_inner(s_, a.project_id, edited, stale),
                IsErr("REVISION_CONFLICT", "revision conflict: project changed while you were editing (you had revision " +
                                               std::to_string(stale) + ", it is now " + std::to_string(revision) +
                                               "); reload and try again"));
  }
  EXPECT_EQ(json::to_compact(ok(load_project_bundle_inner(s_, a.project_id))), before);
  EXPECT_EQ(ok(save_project_bundle_inner(s_, a.project_id, edited, revision)), revision + 1);
  EXPECT_EQ(registry_row(a.project_id)->name, "Cafe v2");
  edited.name = "";
  ok(save_project_bundle_inner(s_, a.project_id, edited, std::nullopt));
  EXPECT_EQ(registry_row(a.project_id)->name, a.project_id);
  (void)b;
}

TEST_F(ProjectCommands, RenameTrimsRaisesTheRevisionAndTellsThePage) {
  auto a = create("a");
  const auto revision = ok(load_project_bundle_inner(s_, a.project_id)).revision;
  ok(rename_project_inner(s_, a.project_id, "  \u3000Cafe  Two\t"));
  EXPECT_EQ(registry_row(a.project_id)->name, "Cafe  Two");
  auto reloaded = ok(load_project_bundle_inner(s_, a.project_id));
  EXPECT_EQ(reloaded.revision, revision + 1);
  EXPECT_EQ(reloaded.name, "Cafe  Two");
  auto events = app_.sink->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "project://changed");
  EXPECT_EQ(events.back().second["projectId"], a.project_id);
  EXPECT_EQ(events.back().second["revision"], revision + 1);
  EXPECT_THAT(rename_project_inner(s_, a.project_id, " \n "), IsErr("INVALID", "ชื่อโปรเจกต์ว่างไม่ได้"));
  EXPECT_EQ(registry_row(a.project_id)->name, "Cafe  Two");
}

TEST_F(ProjectCommands, ForgetLeavesTheFilesAndDeleteTrashesOnlyTheWorkFolder) {
  auto a = create("a");
  auto b = create("b");
  std::ofstream(app_.folder("b") / "clip.mov") << "footage";
  ok(forget_project_inner(s_, a.project_id));
  EXPECT_FALSE(registry_row(a.project_id));
  EXPECT_TRUE(fs::exists(app_.folder("a") / "Tovra/project.sqlite3"));
  EXPECT_THAT(open_project_cmd(s_, a.project_id), IsErr("NOT_FOUND", "project " + a.project_id));

  // The Trash of a private data home, as the desktop's file manager keeps it.
  const fs::path data_home = app_.folder("xdg-data");
  fs::create_directories(data_home);
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ok(delete_project_inner(s_, b.project_id));
  unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(registry_row(b.project_id));
  EXPECT_FALSE(fs::exists(app_.folder("b") / "Tovra"));
  EXPECT_TRUE(fs::exists(app_.folder("b") / "clip.mov"));
  EXPECT_EQ(open_id(), std::nullopt);
  EXPECT_TRUE(fs::exists(data_home / "Trash/files/Tovra/project.sqlite3"));
  EXPECT_TRUE(fs::exists(data_home / "Trash/info/Tovra.trashinfo"));
}

TEST_F(ProjectCommands, DeleteTrashesOnlyTheRealWorkFolderTheRegistryNames) {
  auto victim_folder = app_.folder("precious");
  fs::create_directories(victim_folder);
  std::ofstream(victim_folder / "keep.txt") << "mine";
  struct Case {
    std::string db_path;
    std::string footage;
  } cases[] = {
      {(victim_folder / "project.sqlite3").string(), app_.folder("f").string()},      // not the "Tovra" folder
      {(app_.folder("f") / "Tovra/project.sqlite3").string(), victim_folder.string()},  // another footage folder
      {"project.sqlite3", app_.folder("f").string()},                                  // no folder at all
      {(app_.folder("link") / "Tovra/project.sqlite3").string(), app_.folder("link").string()},  // a link
  };
  fs::create_directories(app_.folder("link"));
  fs::create_directory_symlink(victim_folder, app_.folder("link") / "Tovra");
  int i = 0;
  for (const auto& c : cases) {
    const std::string id = "p" + std::to_string(i++);
    ok(app_.state->control_db->read([&](db::Connection& conn) {
      return db::control::registry_upsert(conn, id, c.db_path, c.footage, "x");
    }));
    EXPECT_THAT(delete_project_inner(s_, id), IsErr("INVALID", "invalid: bad project path " + c.db_path)) << c.db_path;
    EXPECT_TRUE(registry_row(id)) << c.db_path;
  }
  EXPECT_TRUE(fs::exists(victim_folder / "keep.txt"));
  // A work folder already gone: the project is removed and nothing is trashed.
  auto gone = create("gone");
  fs::remove_all(app_.folder("gone") / "Tovra");
  ok(delete_project_inner(s_, gone.project_id));
  EXPECT_FALSE(registry_row(gone.project_id));
}

TEST_F(ProjectCommands, RelinkChecksTheFolderHoldsThisProjectAndMovesTheRegistry) {
  auto a = create("a");
  auto other = create("other");
  ok(open_project_cmd(s_, a.project_id));
  const auto revision = ok(load_project_bundle_inner(s_, a.project_id)).revision;
  fs::create_directories(app_.folder("empty"));
  EXPECT_THAT(relink_project_inner(s_, a.project_id, app_.folder("empty").string()),
              IsErr("INVALID", "โฟลเดอร์นี้ไม่มีงานของโปรเจกต์อยู่ข้างใน"));
  EXPECT_THAT(relink_project_inner(s_, a.project_id, app_.folder("other").string()),
              IsErr("INVALID", "โฟลเดอร์นี้เป็นงานของโปรเจกต์อื่น"));
  EXPECT_THAT(relink_project_inner(s_, a.project_id, "moved"), IsErr("INVALID", "ต้องเลือกโฟลเดอร์คลิปด้วยพาธเต็ม"));
  EXPECT_EQ(registry_row(a.project_id)->footage_folder, app_.folder("a").string());
  EXPECT_EQ(open_id(), a.project_id);

  fs::rename(app_.folder("a"), app_.folder("moved"));
  auto relinked = ok(relink_project_inner(s_, a.project_id, app_.folder("moved").string()));
  EXPECT_EQ(relinked.footage_folder, app_.folder("moved").string());
  EXPECT_EQ(relinked.unavailable_reason, std::nullopt);
  EXPECT_EQ(relinked.project_db_path, (app_.folder("moved") / "Tovra/project.sqlite3").string());
  EXPECT_EQ(open_id(), std::nullopt);
  EXPECT_EQ(app_.sink->events().back().second["revision"], revision);
  EXPECT_EQ(ok(load_project_bundle_inner(s_, a.project_id)).revision, revision);
  (void)other;
}

TEST_F(ProjectCommands, ChangesWhileAnAiRunControlsTheProjectAreRefusedAndReadsGoOn) {
  auto a = create("a");
  auto bundle = ok(load_project_bundle_inner(s_, a.project_id));
  ok(app_.state->control_db->read([&](db::Connection& c) -> Result<void> {
    // A live workflow run, active just now, holds the project.
    TRY(c.execute("INSERT OR REPLACE INTO workflow_runs (id, data) VALUES ('run-1', json_set(?1, '$.updatedAt', "
                    "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)))",
                    R"({"id":"run-1","status":"running"})"));
    TRY(project_control::claim(c, a.project_id, "run-1", "run"));
    return {};
  }));
  EXPECT_THAT(rename_project_inner(s_, a.project_id, "New"), IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_THAT(save_project_bundle_inner(s_, a.project_id, bundle, bundle.revision),
              IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_THAT(forget_project_inner(s_, a.project_id), IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_THAT(delete_project_inner(s_, a.project_id), IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_THAT(relink_project_inner(s_, a.project_id, app_.folder("a").string()),
              IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_TRUE(registry_row(a.project_id));
  ok(load_project_bundle_inner(s_, a.project_id));
}

TEST_F(ProjectCommands, GatedWorkWaitsForTheUserAndTrackedWorkIsRecorded) {
  auto a = create("a");
  ok(app_.state->control_db->read([&](db::Connection& c) -> Result<void> {
    // A live workflow run, active just now, holds the project.
    TRY(c.execute("INSERT OR REPLACE INTO workflow_runs (id, data) VALUES ('run-1', json_set(?1, '$.updatedAt', "
                    "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)))",
                    R"({"id":"run-1","status":"running"})"));
    TRY(project_control::claim(c, a.project_id, "run-1", "run"));
    return {};
  }));
  int runs = 0;
  EXPECT_THAT(with_project_write(s_, a.project_id, [&](db::Connection&) -> Result<void> {
                ++runs;
                return {};
              }),
              IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_EQ(runs, 0);
  ok(with_project(s_, a.project_id, [&](db::Connection&) -> Result<void> {
    ++runs;
    return {};
  }));
  EXPECT_EQ(runs, 1);
  ok(app_.state->control_db->read([&](db::Connection& c) { return project_control::release(c, a.project_id, "run-1"); }));

  // One running operation of a project, clip and kind at a time; a failed
  // work is recorded and returned.
  auto inner = [&]() -> Result<void> {
    return tracked_operation(s_, a.project_id, "c1", "alignment", [] { return Result<void>(); });
  };
  auto outer = tracked_operation(s_, a.project_id, "c1", "alignment", [&]() -> Result<void> {
    EXPECT_THAT(inner(), IsErr("INVALID", "RECOVERY_OPERATION_BUSY"));
    return fail(AppError::invalid("no words to align"));
  });
  EXPECT_THAT(outer, IsErr("INVALID", "no words to align"));
  auto state = ok(app_.state->control_db->read([&](db::Connection& c) {
    return c.query_row("SELECT state FROM recovery_operations WHERE project_id = ?1",
                       [](db::Statement& q) { return q.text(0); }, a.project_id);
  }));
  EXPECT_EQ(state, "failed");
}

}  // namespace
}  // namespace tovra::commands
