// Pairings with outside desktop agents ("claude", "codex") and the settings reset.
// Every function takes the control connection; the caller holds its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/sqlite.hpp"

namespace tovra::db::connections {

struct DesktopConnection {
  std::string agent;
  std::optional<std::string> confirmed_pairing_id;
  std::optional<int64_t> connected_at_ms;
  std::optional<int64_t> last_seen_ms;  // filled by the listing command, never here

  nlohmann::ordered_json to_json() const;
};

// Removes the stored Google speech key itself (the keychain entry the settings row
// refers to by `google_key_ref`, when it has one).
using ClearGoogleKey = std::function<Result<void>(const std::optional<std::string>& key_ref)>;

Result<std::vector<DesktopConnection>> list(Connection& conn);
Result<std::string> begin(Connection& conn, const std::string& agent);
Result<void> confirm(Connection& conn, const std::string& agent, const std::string& pairing_code);
// Clears a pending request whose agent and code both match; anything else changes nothing.
Result<void> cancel_pending(Connection& conn, const std::string& agent, const std::string& pairing_code);
// Forgets every pairing, replaces the MCP token and resets the machine settings, all
// or nothing; refused while any work is live. The stored Google key is removed too,
// before the commit, so a key that cannot be removed leaves everything as it was.
Result<void> reset_settings(Connection& conn, const ClearGoogleKey& clear_google_key);

}  // namespace tovra::db::connections
