#include "state/shell_sink.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "state/app_state.hpp"
#include "support/recording_sink.hpp"

namespace tovra::state {
namespace {

using nlohmann::json;

struct Fixture {
  std::shared_ptr<test::RecordingSink> ui = std::make_shared<test::RecordingSink>();
  std::vector<std::pair<std::string, std::string>> started;
  Result<void> start_result{};
  std::vector<std::string> observed;

  ShellSink sink() {
    return ShellSink(
        ui, [](std::function<void()> task) { task(); },
        [this](const std::string& p, const std::string& c) -> Result<void> {
          started.emplace_back(p, c);
          return start_result;
        },
        [this](std::string_view name, const events::Payload&) { observed.emplace_back(name); });
  }
};

TEST(ShellSink, OnlyAPlainCompletedRenderOfANamedClipStartsAReview) {
  struct Case {
    const char* name;
    json payload;
    bool starts;
  };
  const std::vector<Case> cases = {
      {"render://completed", {{"kind", "render"}, {"projectId", "p"}, {"clipId", "c"}, {"variant", nullptr}}, true},
      {"render://completed", {{"kind", "render"}, {"projectId", "p"}, {"clipId", "c"}}, true},
      {"render://completed", {{"kind", "export"}, {"projectId", "p"}, {"clipId", "c"}}, false},
      {"render://completed", {{"kind", "render"}, {"projectId", "p"}, {"clipId", "c"}, {"variant", "hook-1"}}, false},
      {"render://completed", {{"kind", "render"}, {"clipId", "c"}}, false},
      {"render://completed", {{"kind", "render"}, {"projectId", 7}, {"clipId", "c"}}, false},
      {"render://failed", {{"kind", "render"}, {"projectId", "p"}, {"clipId", "c"}}, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.sink().emit(c.name, test::payload(c.payload));
    EXPECT_EQ(f.started.size(), c.starts ? 1u : 0u) << c.payload.dump();
    ASSERT_EQ(f.ui->events().size(), 1u);
    EXPECT_EQ(f.ui->events()[0].first, c.name);
    EXPECT_EQ(f.ui->events()[0].second, c.payload);
    EXPECT_EQ(f.observed.size(), 1u);
  }
}

TEST(ShellSink, AFailedReviewStartIsReportedBesideTheCompletedEvent) {
  Fixture f;
  f.start_result = fail(AppError::invalid("AGENT_NOT_CONNECTED · no agent"));
  f.sink().emit("render://completed", test::payload({{"kind", "render"}, {"projectId", "p1"}, {"clipId", "c1"}}));
  auto failed = f.ui->texts("cut-review://failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], R"({"projectId":"p1","clipId":"c1","message":"invalid: AGENT_NOT_CONNECTED · no agent"})");
  EXPECT_EQ(f.ui->named("render://completed").size(), 1u);
}

TEST(AppState, ProjectChangedCarriesNegativeRevisionUnchanged) {
  AppState state;
  auto ui = std::make_shared<test::RecordingSink>();
  state.sink = ui;
  state.notify_project_changed("proj", -3);
  auto events = ui->named("project://changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (json{{"projectId", "proj"}, {"revision", -3}}));
  EXPECT_EQ(ui->texts("project://changed")[0], R"({"projectId":"proj","revision":-3})");
}

TEST(WakeNotifier, NotificationsWhileBusyCountAsOne) {
  WakeNotifier wake;
  wake.notify();
  wake.notify();
  EXPECT_TRUE(wake.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(wake.wait_for(std::chrono::milliseconds(10)));
  std::thread t([&] { wake.notify(); });
  wake.wait();
  t.join();
}

}  // namespace
}  // namespace tovra::state
