// The machine-wide settings row of the control database (app_settings, singleton_id 1).
// Every function takes the control connection; the caller holds its lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "models/app_settings.hpp"

namespace tovra::db::control {

struct TovraPick {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::map<std::string, std::string> efforts;  // model id -> effort last used with it
};

Result<models::AppSettings> get_settings(Connection& conn);
// Looks only at the given record: "claude", "codex" or "tovra"; anything else gives none.
std::optional<std::string> default_model(const models::AppSettings& settings, std::string_view agent);
Result<void> set_default_model(Connection& conn, std::string_view agent, const std::optional<std::string>& model);
TovraPick tovra_pick(Connection& conn);
Result<void> set_tovra_pick(Connection& conn, std::string_view model, std::string_view effort);
std::optional<std::string> motion_model(Connection& conn);
Result<void> set_motion_model(Connection& conn, const std::optional<std::string>& model);
Result<void> set_google_key_present(Connection& conn, bool present);
Result<void> set_connected_agent(Connection& conn, const std::optional<std::string>& agent);
Result<std::string> get_or_create_mcp_token(Connection& conn);

// A fresh MCP bearer token: "mc_live_" and 32 lower-case hex digits from a
// cryptographic random source (a version 4 UUID without its hyphens).
std::string new_mcp_token();

}  // namespace tovra::db::control
