// Workflow runs on real SQLite files: the render queue fixture's control and
// project databases, plus helpers that store runs and operations the way the
// workflow layer does and read them back.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "../queue/queue_fixture.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "mcp/workflow/jobs.hpp"
#include "mcp/workflow/records.hpp"
#include "mcp/workflow/worker.hpp"
#include "project_control/claim.hpp"

namespace tovra::mcp::workflow::test {

using tovra::test::ok;
using J = json::Value;

inline J js(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("bad test JSON: " + v.error().text());
  return std::move(*v);
}

class WorkflowTest : public queue::test::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    host = Host{control, sink, {}};
    set_wait_timing({std::chrono::milliseconds(20), std::chrono::milliseconds(10), std::chrono::milliseconds(10)});
  }
  void TearDown() override {
    set_wait_timing({});
    QueueTest::TearDown();
  }

  // A run record as start_run writes it, with `extra` members merged over it.
  std::string add_run(const std::string& id, const J& extra = J::object()) {
    J run = js(R"({"allowedRoots":[],"approvalPolicy":"manual","clipId":null,"error":null,"operation":"start_run",
                  "projectId":null,"revision":0,"stage":"setup","startedAt":1,"status":"running","updatedAt":1})");
    run["id"] = id;
    for (const auto& [k, v] : extra.items()) run[k] = v;
    control->read([&](db::Connection& c) {
      ok(c.exec(db_batch()));
      ok(c.execute("INSERT INTO workflow_runs(id,data) VALUES (?1,?2)", id, json::compact(run)));
    });
    return id;
  }

  // An operation row; `data` gets its id, runId and operation filled in.
  std::string add_op(const std::string& run_id, const std::string& tool, J data, J arguments = J::object(),
                     std::string id = "") {
    if (id.empty()) id = ids::uuid_v4();
    data["id"] = id;
    data["runId"] = run_id;
    data["operation"] = tool;
    arguments["run_id"] = run_id;
    J request = J::object();
    request["name"] = tool;
    request["arguments"] = arguments;
    control->read([&](db::Connection& c) {
      ok(c.execute("INSERT INTO workflow_operations(id,run_id,request_key,request,data) VALUES (?1,?2,?3,?4,?5)", id,
                   run_id, "key-" + id, json::compact(request), json::compact(data)));
    });
    return id;
  }

  J stored_op(const std::string& id) {
    return js(control->read([&](db::Connection& c) {
      return ok(c.query_row("SELECT data FROM workflow_operations WHERE id=?1",
                            [](db::Statement& s) { return s.text(0); }, id));
    }));
  }
  J stored_run(const std::string& id) {
    return js(control->read([&](db::Connection& c) {
      return ok(c.query_row("SELECT data FROM workflow_runs WHERE id=?1", [](db::Statement& s) { return s.text(0); },
                            id));
    }));
  }
  int64_t c_int(const std::string& sql) {
    return control->read([&](db::Connection& c) {
      return ok(c.query_row(sql, [](db::Statement& s) { return s.int64(0); }));
    });
  }
  void c_exec(const std::string& sql) { control_exec(sql); }

  // Waits until the operation's stored status is no longer queued or running.
  J ended(const std::string& id) {
    J op;
    for (int i = 0; i < 3000; ++i) {
      op = stored_op(id);
      const auto st = op.value("status", "");
      if (st != "queued" && st != "running") return op;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "operation " << id << " did not end: " << json::compact(op);
    return op;
  }

  void claim(const std::string& run_id) {
    control->read([&](db::Connection& c) { ok(project_control::claim(c, pid, run_id, "run")); });
  }

  // A small real MP4 made by ffmpeg's test source, at `relpath` under the footage folder.
  std::string lavfi_file(const std::string& relpath) {
    const auto path = footage / relpath;
    std::filesystem::create_directories(path.parent_path());
    const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x64:rate=10 -t 0.5 -pix_fmt yuv420p '" +
                            path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return relpath;
  }

  static const char* db_batch();

  Host host;
};

}  // namespace tovra::mcp::workflow::test

#include "db/workflow_tables.hpp"
inline const char* tovra::mcp::workflow::test::WorkflowTest::db_batch() { return db::workflow_tables::kBatch; }
