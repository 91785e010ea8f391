#include "project_control/prepare.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/recording_sink.hpp"
#include "helpers.hpp"
#include "project_control/claim.hpp"
#include "project_control/messages.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::project_control {
namespace {

using db::ControlDb;
namespace lock_order = db::lock_order;

using namespace std::chrono_literals;

struct PrepareFixture {
  test::ControlFixture f;
  ControlDb control{std::move(f.conn)};
  test::RecordingSink sink;
  PrepareHost host{control, sink, nullptr, nullptr, 2000ms};

  // A queued AI job "job-1" of p1 that holds the project.
  void hold_with_job() {
    control.read([&](db::Connection& c) {
      ok(c.execute("INSERT INTO ai_jobs (job_id, project_id, kind, prompt, created_at_ms, updated_at_ms) "
                 "VALUES ('job-1','p1','gen_storyboard','',1,1)"));
      ok(claim(c, "p1", "job-1", "job"));
    });
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& [n, p] : sink.events()) out.push_back(n);
    return out;
  }
  // Answers the first prepare request that appears, from another thread.
  std::thread answer_with(std::optional<std::string> error, std::chrono::milliseconds delay = 0ms) {
    return std::thread([this, error, delay] {
      for (int i = 0; i < 400; ++i) {
        auto asked = sink.named(events::kProjectControlPrepare);
        if (!asked.empty()) {
          std::this_thread::sleep_for(delay);
          project_control_ready(asked[0]["requestId"].get<std::string>(), error);
          return;
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
};

TEST(ProjectControlPrepare, AnsweredRequestEndsWithOnePreparedAfterASnapshot) {
  PrepareFixture x;
  auto answer = x.answer_with(std::nullopt);
  auto prep = prepare(x.host, "p1", kNativeNewJob);
  answer.join();
  ASSERT_TRUE(prep.has_value()) << prep.error().display();
  ASSERT_TRUE(prep->has_value());
  auto asked = x.sink.named(events::kProjectControlPrepare);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["nativeInitiated"], true);
  EXPECT_EQ(asked[0]["projectId"], "p1");
  std::string request_id = asked[0]["requestId"];
  EXPECT_TRUE(x.sink.named(events::kProjectControlPrepared).empty());  // only once the caller ends it

  // The job's own row keeps its hold through the snapshot's reconciliation.
  x.hold_with_job();
  (*prep)->end();
  (*prep)->end();  // ending twice announces once
  prep->reset();
  EXPECT_EQ(x.names(), (std::vector<std::string>{std::string(events::kProjectControlPrepare), std::string(events::kWorkflowChanged), std::string(events::kProjectControlPrepared)}));
  auto snapshot = x.sink.named(events::kWorkflowChanged)[0];
  EXPECT_EQ(snapshot["controls"][0]["ownerId"], "job-1");
  auto prepared = x.sink.named(events::kProjectControlPrepared)[0];
  EXPECT_EQ(prepared, (nlohmann::json{{"projectId", "p1"}, {"requestId", request_id}}));
}

TEST(ProjectControlPrepare, ErrorAnswerFailsWithItsTextAndPreparedFollows) {
  PrepareFixture x;
  auto answer = x.answer_with("cannot save the storyboard");
  auto prep = prepare(x.host, "p1", "run-1");
  answer.join();
  ASSERT_FALSE(prep.has_value());
  EXPECT_EQ(prep.error(), AppError::invalid("cannot save the storyboard"));
  EXPECT_EQ(x.sink.named(events::kProjectControlPrepare)[0]["nativeInitiated"], false);
  ASSERT_EQ(x.sink.named(events::kProjectControlPrepared).size(), 1u);
  EXPECT_EQ(x.sink.named(events::kProjectControlPrepared)[0]["requestId"], x.sink.named(events::kProjectControlPrepare)[0]["requestId"]);
}

TEST(ProjectControlPrepare, TimeOutFailsUiNotReadyAndALateAnswerChangesNothing) {
  PrepareFixture x;
  x.host.wait = 100ms;
  auto late = x.answer_with(std::nullopt, 300ms);
  auto prep = prepare(x.host, "p1", "run-1");
  ASSERT_FALSE(prep.has_value());
  EXPECT_EQ(prep.error(), AppError::invalid(messages::kUiNotReady));
  late.join();
  project_control_ready("never-made", std::nullopt);
  EXPECT_EQ(x.names(), (std::vector<std::string>{std::string(events::kProjectControlPrepare), std::string(events::kWorkflowChanged), std::string(events::kProjectControlPrepared)}));
}

TEST(ProjectControlPrepare, NothingToDoForTheHolderOrWithoutAPage) {
  PrepareFixture x;
  {
    x.control.read([&](db::Connection& c) {
      ok(claim(c, "p1", "run-1", "run"));
    });
  }
  auto same = prepare(x.host, "p1", "run-1");
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(same->has_value());

  x.host.page_connected = [] { return false; };
  auto headless = prepare(x.host, "p2", "run-2");
  ASSERT_TRUE(headless.has_value());
  EXPECT_FALSE(headless->has_value());
  EXPECT_TRUE(x.sink.events().empty());
}

TEST(ProjectControlPrepare, BusyProjectIsRefusedWithoutAnyEvent) {
  PrepareFixture x;
  x.hold_with_job();
  auto prep = prepare(x.host, "p1", "run-9");
  ASSERT_FALSE(prep.has_value());
  EXPECT_EQ(prep.error(), AppError::invalid(messages::kAnotherAiBusy));
  EXPECT_TRUE(x.sink.events().empty());
}

TEST(ProjectControlPrepare, EveryConcurrentRequestGetsExactlyOnePrepared) {
  PrepareFixture x;
  x.host.wait = 300ms;
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&x, i] {
      auto p = prepare(x.host, "p" + std::to_string(i), "run-" + std::to_string(i));
      (void)p;  // answered ones end here, the rest timed out
    });
  std::thread answerer([&x] {
    for (int round = 0; round < 20; ++round) {
      auto asked = x.sink.named(events::kProjectControlPrepare);
      for (size_t k = 0; k < asked.size(); k += 2)
        project_control_ready(asked[k]["requestId"].get<std::string>(), std::nullopt);
      std::this_thread::sleep_for(10ms);
    }
  });
  for (auto& t : threads) t.join();
  answerer.join();
  auto asked = x.sink.named(events::kProjectControlPrepare);
  auto prepared = x.sink.named(events::kProjectControlPrepared);
  ASSERT_EQ(asked.size(), 6u);
  ASSERT_EQ(prepared.size(), 6u);
  for (const auto& a : asked) {
    int n = 0;
    for (const auto& p : prepared) n += p["requestId"] == a["requestId"];
    EXPECT_EQ(n, 1);
  }
}

}  // namespace
}  // namespace tovra::project_control
