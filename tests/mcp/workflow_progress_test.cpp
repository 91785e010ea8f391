// The live progress document of a running analysis operation.
#include <gtest/gtest.h>

#include "mcp/workflow/analysis_progress.hpp"
#include "mcp/workflow/notes.hpp"
#include "workflow_fixture.hpp"

namespace tovra::mcp::workflow::test {
namespace {

TEST_F(WorkflowTest, AnalysisProgressWritesOnlyRealChangesOfARunningOperation) {
  add_run("r1");
  const auto op = add_op("r1", "start_analysis", js(R"({"status":"running","lastProgressAt":1})"));
  AnalysisProgress nobody(control, "");
  nobody.step("scan");
  EXPECT_EQ(stored_op(op)["lastProgressAt"], 1);

  AnalysisProgress writer(control, op);
  writer.source({std::string_view("clips/a.mp4"), 0, 3});
  J out = stored_op(op)["output"];
  EXPECT_EQ(out["next"], AnalysisProgress::kNext);
  EXPECT_EQ(out["progress"]["sources_total"], 3);
  EXPECT_EQ(out["progress"]["sources_done"], 0);
  EXPECT_EQ(out["progress"]["current_source"], "clips/a.mp4");
  EXPECT_TRUE(out["progress"].contains("elapsed_ms"));
  const auto stamp = stored_op(op)["lastProgressAt"];
  EXPECT_GT(stamp.get<int64_t>(), 1);

  // A step that differs only after its 160th character is the same step.
  std::string thai;
  for (int i = 0; i < 170; ++i) thai += "ก";
  writer.step(thai);
  const auto first = stored_op(op)["output"]["progress"]["step"].get<std::string>();
  EXPECT_EQ(first.size(), 160u * 3u);
  c_exec("UPDATE workflow_operations SET data=json_set(data,'$.lastProgressAt',7) WHERE id='" + op + "'");
  writer.step(thai + "ข");
  EXPECT_EQ(stored_op(op)["lastProgressAt"], 7);

  writer.source({std::nullopt, 1, 3});
  EXPECT_TRUE(stored_op(op)["output"]["progress"]["current_source"].is_null());

  // Once the operation has ended, late calls change nothing.
  c_exec("UPDATE workflow_operations SET data=json_set(data,'$.status','succeeded','$.output',json('{}')) WHERE id='" +
         op + "'");
  writer.step("late");
  EXPECT_EQ(stored_op(op)["output"], J::object());

  // What the poll's percentage reads of it.
  J polled = js(R"({"status":"running"})");
  polled["output"] = out;
  put_progress_percent(*control, polled);
  EXPECT_EQ(polled["progress_percent"], 0);
}

}  // namespace
}  // namespace tovra::mcp::workflow::test
