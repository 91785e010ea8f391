// The user's answer to whether paid AI may run for a project, and paid by
// whom, kept in the control database (it belongs to this computer's owner and
// their payer, not to the project). Every function here runs on a connection
// whose control-database lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "paid_ai/off.hpp"

namespace tovra::paid_ai {

// The key of the answer that applies to every project.
inline constexpr std::string_view kEveryProject = "*";

struct ConsentRow {
  std::string answer;  // "allow_project", "always" or "no"
  std::optional<std::string> payer;
};

// One answer as the question tool writes it.
struct Answer {
  std::string key;  // a project; "always" is stored under "*" whatever the key
  std::string answer;
  std::optional<std::string> payer = {};
  std::string user_said;
  std::optional<int64_t> files = {};
  std::optional<std::string> quoted_price = {};
  std::optional<std::string> run_id = {};
  std::optional<std::string> chosen_payer = {};
};

// The row of `key`; nothing when missing or unreadable.
std::optional<ConsentRow> row(db::Connection& c, std::string_view key);
// Absent when `key` has no row (or it cannot be read); a row with no chosen payer gives an empty text.
std::optional<std::optional<std::string>> chosen(db::Connection& c, std::string_view key);
// Stores an answer; "always" becomes the row "*" and removes the project's own
// row, which would otherwise hide it. A failed store removes nothing.
Result<void> write(db::Connection& c, const Answer& a);

// The owner of the project's latest control grant.
std::optional<std::string> last_driver(db::Connection& c, std::string_view project);
// Whether that owner is a workflow run of an outside agent. A database without
// workflow runs yet, a run that is gone or unreadable: not outside.
bool driver_is_external(db::Connection& c, std::string_view project);

// Whether a paid call with `payer` ("credits" or "own_key") may run for
// `project` without asking, under the AI source setting `source`.
Decision decide(db::Connection& c, const std::optional<std::string>& source, const std::optional<std::string>& project,
                std::string_view payer);
// Whether the question tool must ask before paying with `payer`; nothing when not.
std::optional<Off> must_ask(db::Connection& c, std::string_view project, std::string_view payer);
// The payer the user chose for `project` in the chat, when it applies: only
// for outside runs, or while the source is unset or an outside coding agent.
std::optional<std::string> chosen_for(db::Connection& c, const std::optional<std::string>& source,
                                      std::string_view project);

}  // namespace tovra::paid_ai
