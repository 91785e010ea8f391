// A real control database in a temporary folder, with the rows the consent
// rules read: the AI source setting, control grants and workflow runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/control.hpp"
#include "db/control_db.hpp"
#include "paid_ai/consent.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::test {

struct ConsentDb {
  TempDir dir;
  std::shared_ptr<db::ControlDb> control =
      std::make_shared<db::ControlDb>(ok(db::open_control(dir.path() / "control.sqlite3")));

  template <class F>
  decltype(auto) with(F&& f) {
    return control->read(std::forward<F>(f));
  }
  void exec(const std::string& sql) {
    with([&](db::Connection& c) { ok(c.exec(sql)); });
  }
  void set_source(const std::optional<std::string>& source) {
    with([&](db::Connection& c) {
      auto st = ok(c.prepare("UPDATE app_settings SET ai_source=?1 WHERE singleton_id=1"));
      ok(st.bind(1, source));
      ok(st.run());
    });
  }
  // The project's latest driver becomes a workflow run with this approval policy
  // (none: a run without one).
  void driven_by(const std::string& project, const std::string& run, const std::optional<std::string>& policy,
                 int generation = 1) {
    exec("CREATE TABLE IF NOT EXISTS workflow_runs (id TEXT PRIMARY KEY, data TEXT NOT NULL)");
    with([&](db::Connection& c) {
      auto grant = ok(c.prepare("INSERT INTO project_control_grants(project_id,owner_id,generation) VALUES(?1,?2,?3)"));
      ok(grant.bind_all(project, run, generation));
      ok(grant.run());
      auto st = ok(c.prepare("INSERT OR REPLACE INTO workflow_runs(id,data) VALUES(?1,?2)"));
      std::string data = policy ? "{\"approvalPolicy\":\"" + *policy + "\"}" : "{}";
      ok(st.bind_all(run, data));
      ok(st.run());
    });
  }
  void answer(paid_ai::Answer a) {
    with([&](db::Connection& c) { ok(paid_ai::write(c, a)); });
  }
};

}  // namespace tovra::test
