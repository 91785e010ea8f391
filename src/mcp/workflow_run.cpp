#include "mcp/workflow_run.hpp"

#include <string>

#include "json/source.hpp"

namespace tovra::mcp::workflow {

Result<json::Value> run(db::Connection& control, std::string_view run_id) {
  const bool stored = TRY(control.query_row(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='workflow_runs')",
      [](db::Statement& s) { return s.int64(0) != 0; }));
  const AppError missing = AppError::not_found("workflow run " + std::string(run_id));
  if (!stored) return fail(missing);
  auto data = TRY(control.query_optional("SELECT data FROM workflow_runs WHERE id=?1",
                                         [](db::Statement& s) { return s.text(0); }, std::string(run_id)));
  if (!data) return fail(missing);
  auto parsed = json::parse(*data);
  if (!parsed) return fail(AppError::json("workflow run " + std::string(run_id) + ": " + parsed.error().text()));
  return std::move(*parsed);
}

}  // namespace tovra::mcp::workflow
