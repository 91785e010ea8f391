#include "paid_ai/consent.hpp"

#include <algorithm>

#include "time.hpp"

namespace tovra::paid_ai {
namespace {

bool general_payer_source(const std::optional<std::string>& source) {
  return source == "credits" || source == "own_key";
}

// The row of the project, else the row "*".
std::optional<ConsentRow> row_or_every(db::Connection& c, std::string_view project) {
  if (auto r = row(c, project)) return r;
  return row(c, kEveryProject);
}

}  // namespace

std::string_view text(Off reason) {
  switch (reason) {
    case Off::NoAnswer: return "paid AI not answered yet: ask the user (inspect_folder paidAi)";
    case Off::Declined: return "user said no; do not ask again";
    case Off::PayerChanged:
      return "the payer changed since the user answered: ask the user again (inspect_folder paidAi)";
  }
  return {};
}

std::optional<ConsentRow> row(db::Connection& c, std::string_view key) {
  auto st = c.prepare("SELECT answer,payer FROM paid_ai_consent WHERE key=?1");
  if (!st || !st->bind(1, key)) return std::nullopt;
  auto found = st->step();
  if (!found || !*found) return std::nullopt;
  return ConsentRow{st->text(0), st->opt_text(1)};
}

std::optional<std::optional<std::string>> chosen(db::Connection& c, std::string_view key) {
  auto st = c.prepare("SELECT chosen_payer FROM paid_ai_consent WHERE key=?1");
  if (!st || !st->bind(1, key)) return std::nullopt;
  auto found = st->step();
  if (!found || !*found) return std::nullopt;
  return st->opt_text(0);
}

Result<void> write(db::Connection& c, const Answer& a) {
  const bool always = a.answer == "always";
  const std::string key = always ? std::string(kEveryProject) : a.key;
  const int64_t decided_at_ms = std::max<int64_t>(0, now_ms());
  auto upsert = TRY(c.prepare(
      "INSERT INTO paid_ai_consent(key,answer,payer,user_said,files,quoted_price,decided_at_ms,run_id,chosen_payer) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) ON CONFLICT(key) DO UPDATE SET answer=excluded.answer,"
      "payer=excluded.payer,user_said=excluded.user_said,files=excluded.files,quoted_price=excluded.quoted_price,"
      "decided_at_ms=excluded.decided_at_ms,run_id=excluded.run_id,chosen_payer=excluded.chosen_payer"));
  TRY(upsert.bind_all(key, a.answer, a.payer, a.user_said, a.files, a.quoted_price, decided_at_ms, a.run_id,
                      a.chosen_payer));
  TRY(upsert.run());
  if (always) {
    auto remove = TRY(c.prepare("DELETE FROM paid_ai_consent WHERE key=?1"));
    TRY(remove.bind(1, a.key));
    TRY(remove.run());
  }
  return {};
}

std::optional<std::string> last_driver(db::Connection& c, std::string_view project) {
  auto st = c.prepare(
      "SELECT owner_id FROM project_control_grants WHERE project_id=?1 ORDER BY generation DESC LIMIT 1");
  if (!st || !st->bind(1, project)) return std::nullopt;
  auto found = st->step();
  if (!found || !*found) return std::nullopt;
  return st->opt_text(0);
}

bool driver_is_external(db::Connection& c, std::string_view project) {
  auto driver = last_driver(c, project);
  if (!driver) return false;
  // The workflow makes its table on first use: before that, no run drives anything.
  auto st = c.prepare("SELECT json_extract(data,'$.approvalPolicy') FROM workflow_runs WHERE id=?1");
  if (!st || !st->bind(1, *driver)) return false;
  auto found = st->step();
  if (!found || !*found) return false;
  if (sqlite3_column_type(st->raw(), 0) != SQLITE_TEXT) return false;
  return st->text(0) != "in_app";
}

Decision decide(db::Connection& c, const std::optional<std::string>& source, const std::optional<std::string>& project,
                std::string_view payer) {
  const bool external = project && driver_is_external(c, *project);
  if (general_payer_source(source)) {
    if (!external) return {};
  } else if (!project) {
    return std::unexpected(Off::NoAnswer);
  }
  auto r = row_or_every(c, *project);
  if (!r) return std::unexpected(Off::NoAnswer);
  if (r->answer == "no") return std::unexpected(Off::Declined);
  if (r->payer == payer) return {};
  return std::unexpected(Off::PayerChanged);
}

std::optional<Off> must_ask(db::Connection& c, std::string_view project, std::string_view payer) {
  auto r = row_or_every(c, project);
  if (!r) return Off::NoAnswer;
  if (r->answer == "no") return std::nullopt;
  if (r->payer == payer) return std::nullopt;
  return Off::PayerChanged;
}

std::optional<std::string> chosen_for(db::Connection& c, const std::optional<std::string>& source,
                                      std::string_view project) {
  if (general_payer_source(source) && !driver_is_external(c, project)) return std::nullopt;
  if (auto own = chosen(c, project)) return *own;
  if (auto every = chosen(c, kEveryProject)) return *every;
  return std::nullopt;
}

}  // namespace tovra::paid_ai
