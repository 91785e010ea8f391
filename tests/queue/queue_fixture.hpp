// A render queue on real SQLite files: a control database, one project database
// in a footage folder with its registry row, an engine over a scripted executor,
// a recording event sink and the log lines written meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/recording_sink.hpp"
#include "../support/result.hpp"
#include "../support/temp_dir.hpp"
#include "db/clips.hpp"
#include "db/control.hpp"
#include "db/project_open.hpp"
#include "db/projects.hpp"
#include "db/registry.hpp"
#include "db/render_queue.hpp"
#include "ids.hpp"
#include "log.hpp"
#include "queue/engine.hpp"
#include "time.hpp"

namespace tovra::queue::test {

using Script = std::function<Result<JobOutcome>(const std::string&, const ProgressReporter&, const CancelCheck&)>;

// Runs each job through `script` (completed without output when none is set)
// and remembers the order in which jobs were handed to it.
class ScriptedExecutor final : public RenderExecutor {
 public:
  Script script;

  Result<JobOutcome> run(const std::string& job_id, const ProgressReporter& report,
                         const CancelCheck& canceled) override {
    {
      std::lock_guard lock(mutex_);
      ran_.push_back(job_id);
    }
    if (!script) return JobOutcome::completed();
    return script(job_id, report, canceled);
  }
  std::vector<std::string> ran() const {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ran_;
};

// What the application's bundle loader gives the queue, read straight from the
// project row and its clips: enough for the card and the announced revision.
inline Result<bundle::ProjectBundle> load_card(db::Connection& conn, const std::string& project_id) {
  bundle::ProjectBundle b;
  auto head = TRY(conn.query_row("SELECT name, revision FROM projects WHERE id = ?1",
                                 [](db::Statement& s) { return std::pair(s.text(0), s.int64(1)); }, project_id));
  b.id = project_id;
  b.name = head.first;
  b.revision = head.second;
  b.clips = TRY(conn.query_all("SELECT id, status FROM clips WHERE project_id = ?1 ORDER BY ordinal",
                               [](db::Statement& s) {
                                 bundle::ClipRecB c;
                                 c.id = s.text(0);
                                 c.status = s.text(1);
                                 return c;
                               },
                               project_id));
  return b;
}

using tovra::test::ok;

template <class F>
bool eventually(F f) {
  for (int i = 0; i < 600; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control = std::make_shared<db::ControlDb>(ok(db::open_control(dir.path() / "control.sqlite3")));
    sink = std::make_shared<tovra::test::RecordingSink>();
    engine = make_engine(exec);
    footage = dir.path() / "footage";
    pdb = db::project_db_path(footage);
    pconn = ok(db::open_project(pdb));
    pid = ok(db::project::create_project(pconn, "Spring sale", "Brand", footage.string(), "9:16", "app"));
    control->read([&](db::Connection& c) {
      ok(db::control::registry_upsert(c, pid, pdb.string(), footage.string(), "Old name"));
    });
    log::set_observer([this](log::Level, const std::string& line) {
      std::lock_guard lock(log_mutex);
      logs.push_back(line);
    });
  }
  void TearDown() override { log::set_observer({}); }

  std::shared_ptr<QueueEngine> make_engine(ScriptedExecutor*& out) {
    auto e = std::make_unique<ScriptedExecutor>();
    out = e.get();
    auto made = std::make_shared<QueueEngine>(control, sink, std::move(e));
    made->set_bundle_loader(load_card);
    return made;
  }

  // The test's own connection to the project database (busy timeout set, so it
  // waits for the engine's writes instead of failing).
  db::Connection& project() { return pconn; }

  std::string clip(const std::string& name = "clip") {
    auto& p = project();
    return ok(db::project::create_clip(p, pid, std::nullopt, name, ""), "create clip");
  }

  std::string enqueue(const std::string& clip_id, const std::string& kind = "render", const std::string& variant = "",
                      int64_t priority = 0, const std::string& project_id = "<pid>", std::string db_path = "") {
    if (db_path.empty()) db_path = pdb.string();
    return control->read([&](db::Connection& c) {
      auto job = ok(db::control::enqueue_kind(c, {},
                                           {.project_id = project_id == "<pid>" ? pid : project_id,
                                            .clip_id = clip_id,
                                            .project_db_path = db_path,
                                            .input_revision = 1,
                                            .job_kind = kind,
                                            .variant = variant,
                                            .payload_json = std::nullopt}))
                     .job_id;
      ok(c.execute("UPDATE render_queue SET priority = ?2 WHERE job_id = ?1", job, priority));
      return job;
    });
  }

  void control_exec(const std::string& sql) {
    control->read([&](db::Connection& c) { ok(c.exec(sql)); });
  }
  int64_t q_int(const std::string& job, const std::string& col) {
    return control->read([&](db::Connection& c) {
      return ok(c.query_row("SELECT " + col + " FROM render_queue WHERE job_id = ?1",
                         [](db::Statement& s) { return s.int64(0); }, job));
    });
  }
  std::string q_text(const std::string& job, const std::string& col) {
    return control->read([&](db::Connection& c) {
      return ok(c.query_row("SELECT " + col + " FROM render_queue WHERE job_id = ?1",
                         [](db::Statement& s) { return s.opt_text(0).value_or("<null>"); }, job));
    });
  }
  std::string registry_text(const std::string& col) {
    return control->read([&](db::Connection& c) {
      return ok(c.query_row("SELECT " + col + " FROM project_registry WHERE project_id = ?1",
                         [](db::Statement& s) { return s.opt_text(0).value_or("<null>"); }, pid));
    });
  }
  template <class... A>
  std::string p_text(const std::string& sql, A&&... args) {
    return ok(project().query_row(sql, [](db::Statement& s) { return s.opt_text(0).value_or("<null>"); },
                       std::forward<A>(args)...));
  }
  template <class... A>
  int64_t p_int(const std::string& sql, A&&... args) {
    return ok(project().query_row(sql, [](db::Statement& s) { return s.int64(0); }, std::forward<A>(args)...));
  }
  std::string clip_status(const std::string& clip_id) {
    return p_text("SELECT status FROM clips WHERE id = ?1", clip_id);
  }
  // status|progress|output|code|message of a clip's render state row.
  std::string render_state(const std::string& clip_id, const std::string& key = "render") {
    return p_text(
        "SELECT status || '|' || progress_bp || '|' || COALESCE(output_relpath, '-') || '|' || "
        "COALESCE(error_code, '-') || '|' || COALESCE(error_message, '-') FROM clip_render_state "
        "WHERE clip_id = ?1 AND job_kind = ?2",
        clip_id, key);
  }
  int64_t project_revision() { return p_int("SELECT revision FROM projects WHERE id = ?1", pid); }

  void scene(const std::string& clip_id, int64_t ordinal, const char* approval) {
    ok(project().execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, updated_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, 1, 1)",
              ids::uuid_v4(), clip_id, ordinal, approval));
  }

  void request_cancel(const std::string& job) {
    control->read([&](db::Connection& c) { ok(db::control::request_cancel_job(c, job)); });
  }

  bool logged(const std::string& part) {
    std::lock_guard lock(log_mutex);
    for (const auto& line : logs)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink->events()) out.push_back(name);
    return out;
  }

  tovra::test::TempDir dir;
  db::SharedControl control;
  std::shared_ptr<tovra::test::RecordingSink> sink;
  ScriptedExecutor* exec = nullptr;
  std::shared_ptr<QueueEngine> engine;
  std::filesystem::path footage;
  std::filesystem::path pdb;
  db::Connection pconn;
  std::string pid;
  std::mutex log_mutex;
  std::vector<std::string> logs;
};

}  // namespace tovra::queue::test
