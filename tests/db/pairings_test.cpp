#include "db/pairings.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "db/control.hpp"
#include "db/settings.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::connections {
namespace {

class Pairings : public ::testing::Test {
 protected:
  void SetUp() override { conn = ok(open_control(dir.path() / "control.sqlite3")); }
  int64_t count(const std::string& sql) {
    return ok(conn.query_row(sql, [](Statement& s) { return s.int64(0); }));
  }
  std::optional<std::string> setting(const std::string& col) {
    return ok(conn.query_row("SELECT " + col + " FROM app_settings", [](Statement& s) { return s.opt_text(0); }));
  }
  test::TempDir dir;
  Connection conn;
};

TEST_F(Pairings, OnlyTheTwoAgentsMayPair) {
  for (const char* bad : {"Claude", "gemini", "", "codex "}) {
    auto r = begin(conn, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().display(), "invalid: Unknown desktop provider");
  }
}

TEST_F(Pairings, ReplacedCodeIsRefusedAndConfirmingTwiceIsHarmless) {
  auto first = ok(begin(conn, "codex"));
  auto second = ok(begin(conn, "codex"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_connections"), 1);
  auto refused = confirm(conn, "codex", first);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "invalid: Connection request cancelled or replaced; copy a new prompt from Tovra");
  ASSERT_TRUE(confirm(conn, "codex", second).has_value());
  auto at = ok(list(conn)).at(0).connected_at_ms;
  ASSERT_TRUE(conn.exec("UPDATE desktop_connections SET connected_at_ms = 77").has_value());
  ASSERT_TRUE(confirm(conn, "codex", second).has_value());
  EXPECT_EQ(ok(list(conn)).at(0).connected_at_ms, 77);
  EXPECT_TRUE(at.has_value());
  EXPECT_FALSE(confirm(conn, "claude", second).has_value());
}

TEST_F(Pairings, NewRequestKeepsTheOldConfirmationUntilConfirmed) {
  auto code = ok(begin(conn, "claude"));
  ASSERT_TRUE(confirm(conn, "claude", code).has_value());
  auto next = ok(begin(conn, "claude"));
  auto row = ok(list(conn)).at(0);
  EXPECT_EQ(row.confirmed_pairing_id, code);
  // Cancelling needs the agent and the code to match; a mismatch changes nothing.
  ASSERT_TRUE(cancel_pending(conn, "codex", next).has_value());
  ASSERT_TRUE(cancel_pending(conn, "claude", code).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_connections WHERE pairing_id IS NOT NULL"), 1);
  ASSERT_TRUE(cancel_pending(conn, "claude", next).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_connections WHERE pairing_id IS NOT NULL"), 0);
  EXPECT_EQ(ok(list(conn)).at(0).confirmed_pairing_id, code);
  EXPECT_FALSE(confirm(conn, "claude", next).has_value());
}

TEST_F(Pairings, ListIsAlphabeticalWithNullsWritten) {
  ok(begin(conn, "codex"));
  auto c = ok(begin(conn, "claude"));
  ASSERT_TRUE(confirm(conn, "claude", c).has_value());
  auto rows = ok(list(conn));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].agent, "claude");
  EXPECT_EQ(rows[1].agent, "codex");
  EXPECT_EQ(rows[1].to_json().dump(),
            R"({"agent":"codex","confirmed_pairing_id":null,"connected_at_ms":null,"last_seen_ms":null})");
}

TEST_F(Pairings, ResetRefusedWhileWorkIsLive) {
  ok(begin(conn, "claude"));
  ASSERT_TRUE(conn.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, created_at_ms, "
                        "updated_at_ms) VALUES ('r', 'p', 'c', '/x', 1, 1)")
                  .has_value());
  int cleared = 0;
  auto r = reset_settings(conn, [&](const std::optional<std::string>&) -> Result<void> {
    ++cleared;
    return {};
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "invalid: ยังมีงานกำลังทำหรือรอคิว กรุณารอให้เสร็จหรือยกเลิกงานก่อนรีเซ็ต");
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_connections"), 1);
  EXPECT_EQ(cleared, 0);
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(Pairings, ResetForgetsPairingsTokenAndTheGoogleKeyButKeepsThePick) {
  ok(begin(conn, "claude"));
  auto old_token = ok(control::get_or_create_mcp_token(conn));
  ASSERT_TRUE(control::set_tovra_pick(conn, "vendor/m", "high").has_value());
  ASSERT_TRUE(conn.exec("UPDATE app_settings SET render_concurrency = 3, google_key_present = 1, "
                        "google_key_ref = 'google-tts', connected_agent = 'claude', ai_source = 'claude', "
                        "model_claude = 'x', model_codex = 'y', mcp_port = 9000, motion_concurrency = 2, "
                        "motion_model = 'a/b'")
                  .has_value());
  std::vector<std::optional<std::string>> cleared;
  ASSERT_TRUE(reset_settings(conn, [&](const std::optional<std::string>& ref) -> Result<void> {
                cleared.push_back(ref);
                return {};
              }).has_value());
  EXPECT_EQ(cleared, (std::vector<std::optional<std::string>>{std::string("google-tts")}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_connections"), 0);
  auto token = ok(setting("mcp_token"));
  EXPECT_NE(token, old_token);
  EXPECT_EQ(token.size(), 40u);
  EXPECT_EQ(count("SELECT render_concurrency = 1 AND google_key_present = 0 AND google_key_ref IS NULL AND "
                  "connected_agent IS NULL AND ai_source IS NULL AND model_claude IS NULL AND model_codex IS NULL "
                  "AND mcp_port = 9000 AND motion_concurrency = 2 AND motion_model = 'a/b' FROM app_settings"),
            1);
  EXPECT_EQ(control::tovra_pick(conn).model, "vendor/m");
  EXPECT_EQ(control::tovra_pick(conn).effort, "high");
}

TEST_F(Pairings, KeyThatCannotBeRemovedLeavesEverythingAsItWas) {
  ok(begin(conn, "codex"));
  auto token = ok(control::get_or_create_mcp_token(conn));
  ASSERT_TRUE(conn.exec("UPDATE app_settings SET google_key_present = 1, google_key_ref = 'k'").has_value());
  auto r = reset_settings(conn, [](const std::optional<std::string>&) -> Result<void> {
    return fail(AppError::other("keychain locked"));
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "keychain locked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_connections"), 1);
  EXPECT_EQ(setting("mcp_token"), token);
  EXPECT_EQ(setting("google_key_ref"), "k");
  EXPECT_FALSE(conn.in_transaction());
}

}  // namespace
}  // namespace tovra::db::connections
