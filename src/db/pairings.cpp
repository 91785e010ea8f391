#include "db/pairings.hpp"

#include "db/settings.hpp"
#include "db/transact.hpp"
#include "ids.hpp"
#include "models/json_fields.hpp"
#include "time.hpp"

namespace tovra::db::connections {

nlohmann::ordered_json DesktopConnection::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["agent"] = agent;
  j["confirmed_pairing_id"] = models::optional_value(confirmed_pairing_id);
  j["connected_at_ms"] = models::optional_value(connected_at_ms);
  j["last_seen_ms"] = models::optional_value(last_seen_ms);
  return j;
}

Result<std::vector<DesktopConnection>> list(Connection& conn) {
  return conn.query_all(
      "SELECT agent, confirmed_pairing_id, connected_at_ms FROM desktop_connections ORDER BY agent",
      [](Statement& s) { return DesktopConnection{s.text(0), s.opt_text(1), s.opt_int64(2), std::nullopt}; });
}

Result<std::string> begin(Connection& conn, const std::string& agent) {
  // Tovra's own agent runs inside the app and never pairs.
  const auto named = models::agent_named(agent);
  if (named != models::AgentName::Claude && named != models::AgentName::Codex)
    return fail(AppError::invalid("Unknown desktop provider"));
  auto code = ids::uuid_v4();
  TRY(conn.execute("INSERT INTO desktop_connections (agent, pairing_id) VALUES (?1, ?2) "
                   "ON CONFLICT (agent) DO UPDATE SET pairing_id = excluded.pairing_id",
                   agent, code));
  return code;
}

Result<void> confirm(Connection& conn, const std::string& agent, const std::string& pairing_code) {
  auto changed = TRY(conn.execute("UPDATE desktop_connections SET confirmed_pairing_id = ?2, pairing_id = NULL, "
                                  "connected_at_ms = ?3 WHERE agent = ?1 AND pairing_id = ?2",
                                  agent, pairing_code, now_ms()));
  if (changed == 1) return {};
  auto already = TRY(conn.query_row(
      "SELECT COUNT(*) FROM desktop_connections WHERE agent = ?1 AND pairing_id IS NULL AND "
      "confirmed_pairing_id = ?2 AND connected_at_ms IS NOT NULL",
      [](Statement& s) { return s.int64(0); }, agent, pairing_code));
  if (already == 1) return {};
  return fail(AppError::invalid("Connection request cancelled or replaced; copy a new prompt from Tovra"));
}

Result<void> cancel_pending(Connection& conn, const std::string& agent, const std::string& pairing_code) {
  TRY(conn.execute("UPDATE desktop_connections SET pairing_id = NULL WHERE agent = ?1 AND pairing_id = ?2", agent,
                   pairing_code));
  return {};
}

Result<void> reset_settings(Connection& conn, const ClearGoogleKey& clear_google_key) {
  return transact(conn, Tx::Deferred, [&]() -> Result<void> {
    auto live = TRY(conn.query_row(
        "SELECT (SELECT COUNT(*) FROM ai_jobs WHERE state IN ('queued', 'running')) + "
        "(SELECT COUNT(*) FROM render_queue WHERE state IN ('queued', 'running', 'paused', 'interrupted')) + "
        "(SELECT COUNT(*) FROM recovery_operations WHERE state = 'running')",
        [](Statement& s) { return s.int64(0); }));
    if (live > 0) {
      return fail(AppError::invalid("ยังมีงานกำลังทำหรือรอคิว กรุณารอให้เสร็จหรือยกเลิกงานก่อนรีเซ็ต"));
    }
    auto key_ref = TRY(conn.query_optional("SELECT google_key_ref FROM app_settings WHERE singleton_id = 1",
                                           [](Statement& s) { return s.opt_text(0); }));
    TRY(conn.exec("DELETE FROM desktop_connections"));
    TRY(conn.execute("UPDATE app_settings SET render_concurrency = 1, google_key_present = 0, google_key_ref = NULL, "
                     "connected_agent = NULL, ai_source = NULL, model_claude = NULL, model_codex = NULL, "
                     "mcp_token = ?1, updated_at_ms = ?2 WHERE singleton_id = 1",
                     control::new_mcp_token(), now_ms()));
    // Forgetting only the reference would leave the key itself behind in the keychain.
    // The key is removed whatever the flag says: a flag out of step must not keep it.
    if (clear_google_key) TRY(clear_google_key(key_ref ? *key_ref : std::nullopt));
    return {};
  });
}

}  // namespace tovra::db::connections
