#include "recovery/operations.hpp"

#include <gtest/gtest.h>

#include "../project_control/helpers.hpp"
#include "project_control/claim.hpp"
#include "project_control/messages.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::recovery {
namespace {

using test::ControlFixture;

std::string row(ControlFixture& f, const std::string& id) {
  return f.text("SELECT state||'/'||coalesce(error_code,'-')||'/'||coalesce(error_message,'-') FROM "
                "recovery_operations WHERE operation_id='" + id + "'");
}

TEST(RecoveryOperations, BeginRefusesASecondOfTheSameProjectClipAndKind) {
  ControlFixture f;
  auto with_clip = tovra::test::ok(begin_operation(f.conn, "p1", "c1", "voice"));
  auto without_clip = tovra::test::ok(begin_operation(f.conn, "p1", std::nullopt, "voice"));
  EXPECT_NE(with_clip, without_clip);
  EXPECT_EQ(begin_operation(f.conn, "p1", std::nullopt, "voice").error(),
            AppError::invalid("RECOVERY_OPERATION_BUSY: operation " + without_clip + " is already running"));
  EXPECT_EQ(begin_operation(f.conn, "p1", "c1", "voice").error(),
            AppError::invalid("RECOVERY_OPERATION_BUSY: operation " + with_clip + " is already running"));
  EXPECT_TRUE(begin_operation(f.conn, "p1", "c1", "capcut").has_value());
  EXPECT_EQ(f.text("SELECT (created_at_ms=updated_at_ms)||'/'||coalesce(finished_at_ms,'-') FROM recovery_operations "
                   "WHERE operation_id='" + with_clip + "'"),
            "1/-");
}

TEST(RecoveryOperations, BeginChecksProjectControl) {
  ControlFixture f;
  test::add_ai_job(f, "job-1", "p1", "queued");
  tovra::test::ok(project_control::claim(f.conn, "p1", "job-1", "job"));
  EXPECT_EQ(begin_operation(f.conn, "p1", "c1", "voice").error(),
            AppError::invalid(project_control::messages::kAiControlled));
  EXPECT_EQ(f.count("SELECT count(*) FROM recovery_operations"), 0);
}

TEST(RecoveryOperations, FinishOutcomes) {
  ControlFixture f;
  auto ok = tovra::test::ok(begin_operation(f.conn, "p1", "c1", "voice"));
  ASSERT_TRUE(finish_operation(f.conn, ok, std::nullopt).has_value());
  EXPECT_EQ(row(f, ok), "completed/-/-");
  EXPECT_EQ(finish_operation(f.conn, ok, std::nullopt).error(),
            AppError::invalid("operation " + ok + " is not running"));
  EXPECT_EQ(finish_operation(f.conn, "nope", std::nullopt).error(),
            AppError::invalid("operation nope is not running"));

  auto refused = tovra::test::ok(begin_operation(f.conn, "p1", "c1", "voice"));
  tovra::test::ok(finish_operation(f.conn, refused,
                   OperationFailure{"OPERATION_FAILED", "invalid: TTS_NO_SCRIPT \xC2\xB7 nothing to read"}));
  EXPECT_EQ(row(f, refused), "failed/REFUSED/invalid: TTS_NO_SCRIPT \xC2\xB7 nothing to read");

  auto failed = tovra::test::ok(begin_operation(f.conn, "p1", "c1", "voice"));
  tovra::test::ok(finish_operation(f.conn, failed, OperationFailure{"OPERATION_FAILED", "io error: disk full"}));
  EXPECT_EQ(row(f, failed), "failed/OPERATION_FAILED/io error: disk full");
  EXPECT_EQ(f.count("SELECT count(*) FROM recovery_operations WHERE finished_at_ms=updated_at_ms"), 3);
}

TEST(RecoveryOperations, TrackedOperationRecordsTheWorkAndReturnsItsResult) {
  ControlFixture f;
  db::ControlDb control(std::move(f.conn));
  auto ok = tracked_operation(control, "p1", std::string("c1"), "voice", []() -> Result<int> { return 7; });
  EXPECT_EQ(tovra::test::ok(ok), 7);
  auto bad = tracked_operation(control, "p1", std::string("c1"), "voice",
                               []() -> Result<int> { return fail(AppError::invalid("TTS_NO_SCRIPT: nothing")); });
  EXPECT_EQ(bad.error(), AppError::invalid("TTS_NO_SCRIPT: nothing"));
  control.read([&](db::Connection& c) {
    auto states = tovra::test::ok(c.query_all("SELECT state||'/'||coalesce(error_code,'-') FROM recovery_operations ORDER BY rowid",
                               [](db::Statement& s) { return s.text(0); }));
    EXPECT_EQ(states, (std::vector<std::string>{"completed/-", "failed/REFUSED"}));
  });
}

TEST(RecoveryOperations, ACloseThatFailsAfterTheWorkSucceededKeepsTheResultAndFreesTheClip) {
  ControlFixture f;
  f.exec("CREATE TRIGGER refuse_completion BEFORE UPDATE OF state ON recovery_operations WHEN NEW.state='completed' "
         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  db::ControlDb control(std::move(f.conn));
  int runs = 0;
  auto work = [&]() -> Result<std::string> {
    ++runs;
    return std::string("voice.wav");
  };
  EXPECT_EQ(tovra::test::ok(tracked_operation(control, "p1", std::string("c1"), "voice", work)), "voice.wav");
  {
    control.read([&](db::Connection& c) {
      EXPECT_EQ(tovra::test::ok(c.query_row("SELECT state||'/'||error_code FROM recovery_operations",
                             [](db::Statement& s) { return s.text(0); })),
                "failed/CLOSE_FAILED");
    });
  }
  // The clip is not blocked: the next run of the same kind starts.
  EXPECT_TRUE(tracked_operation(control, "p1", std::string("c1"), "voice", work).has_value());
  EXPECT_EQ(runs, 2);
}

TEST(RecoveryOperations, RefusedBeginRunsNoWork) {
  ControlFixture f;
  test::add_ai_job(f, "job-1", "p1", "queued");
  tovra::test::ok(project_control::claim(f.conn, "p1", "job-1", "job"));
  db::ControlDb control(std::move(f.conn));
  bool ran = false;
  auto r = tracked_operation(control, "p1", std::nullopt, "capcut", [&]() -> Result<void> {
    ran = true;
    return {};
  });
  EXPECT_FALSE(r.has_value());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tovra::recovery
