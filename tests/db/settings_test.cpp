#include "db/settings.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "db/control.hpp"
#include "text/utf8.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::control {
namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override { conn = ok(open_control(dir.path() / "control.sqlite3")); }
  std::optional<std::string> column(const std::string& name) {
    return ok(conn.query_row("SELECT " + name + " FROM app_settings", [](Statement& s) { return s.opt_text(0); }));
  }
  test::TempDir dir;
  Connection conn;
};

TEST_F(Settings, DefaultsAndBlankModelsReadAsAbsent) {
  ASSERT_TRUE(conn.exec("UPDATE app_settings SET model_claude = '   ', model_codex = ' gpt ', google_key_present = 1")
                  .has_value());
  auto s = ok(get_settings(conn));
  EXPECT_EQ(s.render_concurrency, 1);
  EXPECT_EQ(s.motion_concurrency, 5);
  EXPECT_EQ(s.mcp_port, 7432);
  EXPECT_TRUE(s.tts_key_present);
  EXPECT_EQ(s.model_claude, std::nullopt);
  EXPECT_EQ(s.model_codex, " gpt ");  // a value with text keeps its spaces
  EXPECT_EQ(default_model(s, "claude"), std::nullopt);
  EXPECT_EQ(default_model(s, "codex"), " gpt ");
  EXPECT_EQ(default_model(s, "gemini"), std::nullopt);
  EXPECT_EQ(s.tts_provider, "");
}

TEST_F(Settings, DefaultModelWritesTrimmedOrNullForKnownAgentsOnly) {
  ASSERT_TRUE(set_default_model(conn, "codex", "  gpt-6  ").has_value());
  EXPECT_EQ(column("model_codex"), "gpt-6");
  ASSERT_TRUE(set_default_model(conn, "codex", std::string("   ")).has_value());
  EXPECT_EQ(column("model_codex"), std::nullopt);
  ASSERT_TRUE(set_default_model(conn, "Claude", "x").has_value());
  EXPECT_EQ(column("model_claude"), std::nullopt);
}

TEST_F(Settings, TovraPickKeepsAnEffortPerModel) {
  EXPECT_EQ(set_tovra_pick(conn, "m1", "   ").error().display(),
            "invalid: MODEL_PICK_INVALID: model and effort are required");
  EXPECT_EQ(column("model_tovra"), std::nullopt);
  ASSERT_TRUE(set_tovra_pick(conn, " vendor/b ", "high").has_value());
  ASSERT_TRUE(set_tovra_pick(conn, "vendor/a", "low").has_value());
  ASSERT_TRUE(set_tovra_pick(conn, "vendor/a", "medium").has_value());
  auto pick = tovra_pick(conn);
  EXPECT_EQ(pick.model, "vendor/a");
  EXPECT_EQ(pick.effort, "medium");
  EXPECT_EQ(pick.efforts, (std::map<std::string, std::string>{{"vendor/a", "medium"}, {"vendor/b", "high"}}));
  EXPECT_EQ(column("tovra_model_efforts"), R"({"vendor/a":"medium","vendor/b":"high"})");
}

TEST_F(Settings, UnreadableEffortMapsReadAsEmpty) {
  for (const char* stored : {"[1,2]", R"({"a":1})", "not json"}) {
    ASSERT_TRUE(conn.execute("UPDATE app_settings SET tovra_model_efforts = ?1", stored).has_value());
    EXPECT_TRUE(tovra_pick(conn).efforts.empty()) << stored;
  }
  ASSERT_TRUE(set_tovra_pick(conn, "m", "e").has_value());
  EXPECT_EQ(column("tovra_model_efforts"), R"({"m":"e"})");
  ASSERT_TRUE(conn.exec("DROP TABLE app_settings").has_value());
  auto empty = tovra_pick(conn);
  EXPECT_FALSE(empty.model.has_value());
  EXPECT_FALSE(motion_model(conn).has_value());
}

TEST_F(Settings, MotionModelIdRules) {
  for (const char* ok : {"vendor/model-1.5:free", "a/b/c", "a/b/", "  x_y.z/m  "}) {
    EXPECT_TRUE(set_motion_model(conn, std::string(ok)).has_value()) << ok;
    EXPECT_EQ(motion_model(conn), std::string(text::trim(ok)));
  }
  const std::string too_long = "v/" + std::string(159, 'm');
  for (const std::string& bad : {std::string("/model"), std::string("vendor/"), std::string("slashless"),
                                std::string("vendor /m"), std::string("vendor/ m"), too_long}) {
    auto r = set_motion_model(conn, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().display(), "invalid: MOTION_MODEL_INVALID: " + std::string(text::trim(bad)));
  }
  EXPECT_EQ(motion_model(conn), "x_y.z/m");
  ASSERT_TRUE(set_motion_model(conn, std::string("   ")).has_value());
  EXPECT_EQ(column("motion_model"), std::nullopt);
  ASSERT_TRUE(set_motion_model(conn, "v/m").has_value());
  ASSERT_TRUE(set_motion_model(conn, std::nullopt).has_value());
  EXPECT_EQ(column("motion_model"), std::nullopt);
}

TEST_F(Settings, FlagsAndConnectedAgent) {
  ASSERT_TRUE(set_google_key_present(conn, true).has_value());
  EXPECT_TRUE(ok(get_settings(conn)).tts_key_present);
  ASSERT_TRUE(set_connected_agent(conn, " claude ").has_value());
  EXPECT_EQ(ok(get_settings(conn)).connected_agent, "claude");
  ASSERT_TRUE(set_connected_agent(conn, std::nullopt).has_value());
  EXPECT_EQ(ok(get_settings(conn)).connected_agent, std::nullopt);
  EXPECT_GT(std::stoll(column("updated_at_ms").value_or("0")), 0);
}

TEST_F(Settings, McpTokenIsMadeOnceAndReplacedWhenEmpty) {
  auto first = ok(get_or_create_mcp_token(conn));
  EXPECT_EQ(first.size(), 40u);
  EXPECT_TRUE(first.starts_with("mc_live_"));
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  EXPECT_EQ(ok(get_or_create_mcp_token(conn)), first);
  ASSERT_TRUE(conn.exec("UPDATE app_settings SET mcp_token = ''").has_value());
  auto second = ok(get_or_create_mcp_token(conn));
  EXPECT_NE(second, first);
  EXPECT_EQ(column("mcp_token"), second);
  EXPECT_NE(new_mcp_token(), new_mcp_token());
}

}  // namespace
}  // namespace tovra::db::control
