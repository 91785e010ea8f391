#include "db/settings.hpp"

#include <algorithm>

#include "ids.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::db::control {
namespace {

// Blank stored text reads as absent; text with content is kept as stored.
std::optional<std::string> non_blank(std::optional<std::string> v) {
  if (!v || text::is_blank(*v)) return std::nullopt;
  return v;
}

// Text to be written is trimmed; blank becomes NULL.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  auto t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool motion_model_id_ok(std::string_view id) {
  if (id.size() > 160) return false;
  auto slash = id.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash == id.size() - 1) return false;
  auto ascii_alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  auto vendor_ok = [&](char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '-'; };
  auto model_ok = [&](char c) { return vendor_ok(c) || c == ':' || c == '/'; };
  return std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(slash), vendor_ok) &&
         std::all_of(id.begin() + static_cast<std::ptrdiff_t>(slash) + 1, id.end(), model_ok);
}

}  // namespace

std::string new_mcp_token() {
  std::string hex = ids::uuid_v4();
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  return "mc_live_" + hex;
}

Result<models::AppSettings> get_settings(Connection& conn) {
  return conn.query_row(
      "SELECT render_concurrency, google_key_present, mcp_port, model_claude, model_codex, connected_agent, "
      "model_tovra, motion_concurrency, motion_model FROM app_settings WHERE singleton_id = 1",
      [](Statement& s) {
        models::AppSettings a;
        a.render_concurrency = s.int64(0);
        a.tts_key_present = s.int64(1) != 0;
        a.mcp_port = s.int64(2);
        a.model_claude = non_blank(s.opt_text(3));
        a.model_codex = non_blank(s.opt_text(4));
        a.connected_agent = non_blank(s.opt_text(5));
        a.model_tovra = non_blank(s.opt_text(6));
        a.motion_concurrency = s.int64(7);
        a.motion_model = non_blank(s.opt_text(8));
        return a;
      });
}

std::optional<std::string> default_model(const models::AppSettings& settings, std::string_view agent) {
  const auto named = models::agent_named(agent);
  if (!named) return std::nullopt;
  switch (*named) {
    case models::AgentName::Claude: return settings.model_claude;
    case models::AgentName::Codex: return settings.model_codex;
    case models::AgentName::Tovra: return settings.model_tovra;
  }
  return std::nullopt;
}

Result<void> set_default_model(Connection& conn, std::string_view agent, const std::optional<std::string>& model) {
  const auto named = models::agent_named(agent);
  if (!named) return {};
  const char* sql = nullptr;
  switch (*named) {
    case models::AgentName::Claude:
      sql = "UPDATE app_settings SET model_claude = ?1, updated_at_ms = ?2 WHERE singleton_id = 1";
      break;
    case models::AgentName::Codex:
      sql = "UPDATE app_settings SET model_codex = ?1, updated_at_ms = ?2 WHERE singleton_id = 1";
      break;
    case models::AgentName::Tovra:
      sql = "UPDATE app_settings SET model_tovra = ?1, updated_at_ms = ?2 WHERE singleton_id = 1";
      break;
  }
  TRY(conn.execute(sql, trimmed_or_null(model), now_ms()));
  return {};
}

TovraPick tovra_pick(Connection& conn) {
  auto row = conn.query_row(
      "SELECT model_tovra, tovra_effort, tovra_model_efforts FROM app_settings WHERE singleton_id = 1",
      [](Statement& s) {
        TovraPick p;
        p.model = trimmed_or_null(s.opt_text(0));
        p.effort = trimmed_or_null(s.opt_text(1));
        if (auto text = s.opt_text(2)) {
          auto read = json::parse(*text);
          if (read && read->is_object()) {
            const nlohmann::json& parsed = *read;
            bool all_text = true;
            for (auto it = parsed.begin(); it != parsed.end(); ++it) {
              if (!it.value().is_string()) {
                all_text = false;
                break;
              }
              p.efforts[it.key()] = it.value().get<std::string>();
            }
            if (!all_text) p.efforts.clear();
          }
        }
        return p;
      });
  return row ? *row : TovraPick{};
}

Result<void> set_tovra_pick(Connection& conn, std::string_view model, std::string_view effort) {
  auto m = std::string(text::trim(model));
  auto e = std::string(text::trim(effort));
  if (m.empty() || e.empty()) return fail(AppError::invalid("MODEL_PICK_INVALID: model and effort are required"));
  auto efforts = tovra_pick(conn).efforts;
  efforts[m] = e;
  json::Writer w;  // the map keeps the keys sorted
  w.begin_object();
  for (const auto& [model, level] : efforts) {
    w.key(model);
    w.string(level);
  }
  w.end_object();
  const std::string efforts_text = w.take();
  TRY(conn.execute("UPDATE app_settings SET model_tovra = ?1, tovra_effort = ?2, tovra_model_efforts = ?3, "
                   "updated_at_ms = ?4 WHERE singleton_id = 1",
                   m, e, efforts_text, now_ms()));
  return {};
}

std::optional<std::string> motion_model(Connection& conn) {
  auto row = conn.query_row("SELECT motion_model FROM app_settings WHERE singleton_id = 1",
                            [](Statement& s) { return trimmed_or_null(s.opt_text(0)); });
  return row ? *row : std::nullopt;
}

Result<void> set_motion_model(Connection& conn, const std::optional<std::string>& model) {
  auto id = trimmed_or_null(model);
  if (id && !motion_model_id_ok(*id)) return fail(AppError::invalid("MOTION_MODEL_INVALID: " + *id));
  TRY(conn.execute("UPDATE app_settings SET motion_model = ?1, updated_at_ms = ?2 WHERE singleton_id = 1", id,
                   now_ms()));
  return {};
}

Result<void> set_google_key_present(Connection& conn, bool present) {
  TRY(conn.execute("UPDATE app_settings SET google_key_present = ?1, updated_at_ms = ?2 WHERE singleton_id = 1",
                   present ? 1 : 0, now_ms()));
  return {};
}

Result<void> set_connected_agent(Connection& conn, const std::optional<std::string>& agent) {
  TRY(conn.execute("UPDATE app_settings SET connected_agent = ?1, updated_at_ms = ?2 WHERE singleton_id = 1",
                   trimmed_or_null(agent), now_ms()));
  return {};
}

Result<std::string> get_or_create_mcp_token(Connection& conn) {
  auto stored = TRY(conn.query_optional("SELECT mcp_token FROM app_settings WHERE singleton_id = 1",
                                         [](Statement& s) { return s.opt_text(0); }));
  if (stored && *stored && !(*stored)->empty()) return **stored;
  auto token = new_mcp_token();
  TRY(conn.execute("UPDATE app_settings SET mcp_token = ?1, updated_at_ms = ?2 WHERE singleton_id = 1", token,
                   now_ms()));
  return token;
}

}  // namespace tovra::db::control
