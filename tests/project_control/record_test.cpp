#include "project_control/record.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "project_control/clock.hpp"
#include "helpers.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::project_control {
namespace {

using test::ControlFixture;

constexpr int64_t kNow = 10'000'000'000;
constexpr int64_t kMinute = 60'000;

TEST(ProjectControlRecord, ProjectWithoutRowReadsAvailableAndCreatesNothing) {
  ControlFixture f;
  auto c = ok(get(f.conn, "p1"));
  EXPECT_EQ(c.project_id, "p1");
  EXPECT_EQ(c.state, ControlState::Available);
  EXPECT_EQ(c.generation, 0);
  EXPECT_FALSE(c.working);
  EXPECT_FALSE(c.owner_id);
  EXPECT_EQ(f.count("SELECT count(*) FROM project_control"), 0);
}

TEST(ProjectControlRecord, RunWithoutChatIsWorkingForThirtyMinutesAfterItsLastUpdate) {
  ControlFixture f;
  PinnedClock clock(kNow);
  test::set_control(f, "p1", "ai_owned", "run-1", "run", 1);
  struct Case {
    int64_t age_ms;
    bool working;
  } cases[] = {{29 * kMinute, true}, {30 * kMinute - 1, true}, {30 * kMinute, false}, {31 * kMinute, false},
               {-5 * kMinute, true}};
  for (const auto& c : cases) {
    test::add_run(f, "run-1",
                  "{\"status\":\"running\",\"agentId\":\"claude\",\"updatedAt\":" + std::to_string(kNow - c.age_ms) +
                      "}");
    auto got = ok(get(f.conn, "p1"));
    EXPECT_EQ(got.working, c.working) << "age " << c.age_ms;
    EXPECT_EQ(got.agent, std::optional<std::string>("claude"));
  }
}

TEST(ProjectControlRecord, RunActivityRules) {
  ControlFixture f;
  PinnedClock clock(kNow);
  std::string recent = std::to_string(kNow - kMinute);
  test::set_control(f, "p1", "ai_owned", "run-1", "run", 1);
  test::add_chat(f, "chat-idle", "idle");
  test::add_chat(f, "chat-busy", "waiting_tool");
  struct Case {
    const char* name;
    std::string data;
    bool working;
  } cases[] = {
      {"idle chat outweighs a running status", "{\"status\":\"running\",\"chatId\":\"chat-idle\",\"updatedAt\":" + recent + "}", false},
      {"waiting_tool chat is working", "{\"status\":\"completed\",\"chatId\":\"chat-busy\"}", true},
      {"missing chat falls back to the status", "{\"status\":\"queued\",\"chatId\":\"gone\",\"updatedAt\":" + recent + "}", true},
      {"fractional updatedAt does not count", "{\"status\":\"running\",\"updatedAt\":" + recent + ".5}", false},
      {"other status", "{\"status\":\"completed\",\"updatedAt\":" + recent + "}", false},
      {"not JSON", "not json", false},
  };
  for (const auto& c : cases) {
    test::add_run(f, "run-1", c.data);
    EXPECT_EQ(ok(get(f.conn, "p1")).working, c.working) << c.name;
  }
}

TEST(ProjectControlRecord, QueuedOperationMakesARunWorking) {
  ControlFixture f;
  test::set_control(f, "p1", "ai_owned", "run-1", "run", 1);
  test::add_run(f, "run-1", "{\"status\":\"completed\"}");
  test::add_operation(f, "run-1", "queued");
  EXPECT_TRUE(ok(get(f.conn, "p1")).working);
}

TEST(ProjectControlRecord, MissingRunIsIdleWithoutAgent) {
  ControlFixture f;
  test::set_control(f, "p1", "ai_owned", "run-gone", "run", 1);
  auto c = ok(get(f.conn, "p1"));
  EXPECT_FALSE(c.working);
  EXPECT_FALSE(c.agent);
}

TEST(ProjectControlRecord, JobOwnersTakingOverAndMissingRunTableAreWorking) {
  ControlFixture f;
  test::set_control(f, "job", "ai_owned", "j1", "job", 1);
  test::set_control(f, "queue", "ai_owned", "q1", "queue", 1);
  test::set_control(f, "taking", "taking_over", "run-1", "run", 1);
  test::set_control(f, "user", "user_owned", "", "", 1);
  EXPECT_TRUE(ok(get(f.conn, "job")).working);
  EXPECT_TRUE(ok(get(f.conn, "queue")).working);
  EXPECT_TRUE(ok(get(f.conn, "taking")).working);
  EXPECT_FALSE(ok(get(f.conn, "user")).working);

  ControlFixture bare(/*with_workflow=*/false);
  test::set_control(bare, "p1", "ai_owned", "run-1", "run", 1);
  EXPECT_TRUE(ok(get(bare.conn, "p1")).working);
}

TEST(ProjectControlRecord, JsonFormAndEditingClip) {
  ControlFixture f;
  test::set_control(f, "p1", "ai_owned", "j1", "job", 3);
  test::set_control(f, "p2", "available", "", "", 0);
  set_editing("p1", "clip-7");
  auto all = ok(list(f.conn));
  set_editing("p1", std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(to_json(all).dump(),
            R"([{"projectId":"p1","state":"ai_owned","ownerId":"j1","ownerKind":"job","generation":3,"error":null,)"
            R"("working":true,"agent":null,"editingClipId":"clip-7"},{"projectId":"p2","state":"available",)"
            R"("ownerId":null,"ownerKind":null,"generation":0,"error":null,"working":false,"agent":null}])");
  EXPECT_FALSE(ok(get(f.conn, "p1")).editing_clip_id);
}

// Only the exact stored word names an owner kind; other spellings own nothing.
TEST(ProjectControlRecord, OwnerKindIsMatchedByItsExactWireName) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<OwnerKind> kind;
  };
  for (const auto& [stored, kind] : std::vector<Case>{{"run", OwnerKind::Run},
                                                      {"job", OwnerKind::Job},
                                                      {"queue", OwnerKind::Queue},
                                                      {"Run", std::nullopt},
                                                      {" job", std::nullopt},
                                                      {"", std::nullopt},
                                                      {std::nullopt, std::nullopt}}) {
    Control c;
    c.owner_kind = stored;
    for (auto k : {OwnerKind::Run, OwnerKind::Job, OwnerKind::Queue})
      EXPECT_EQ(owned_by(c, k), kind == k) << stored.value_or("<none>");
  }
}

TEST(ProjectControlRecord, DatabaseErrorsAreReturned) {
  ControlFixture f;
  f.exec("DROP TABLE project_control");
  EXPECT_EQ(get(f.conn, "p1").error().kind(), AppError::Kind::Db);
  EXPECT_EQ(list(f.conn).error().kind(), AppError::Kind::Db);
}

}  // namespace
}  // namespace tovra::project_control
