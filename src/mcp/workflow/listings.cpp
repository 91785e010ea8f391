#include "mcp/workflow/listings.hpp"

#include <thread>

#include <fmt/format.h>

#include "mcp/workflow/cancel.hpp"
#include "mcp/workflow/jobs.hpp"
#include "mcp/workflow/notes.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/views.hpp"

namespace tovra::mcp::workflow {

Result<std::vector<json::Value>> run_operations(db::ControlDb& control, const std::string& run_id,
                                                const std::optional<std::string>& leave_out) {
  struct Row {
    std::string data;
    int64_t seq;
    std::string request;
  };
  auto rows = TRY(locked(control, [&](const Locked& l) -> Result<std::vector<Row>> {
    TRY(ensure_tables(l));
    return l.conn().query_all(
        "SELECT data, rowid, request FROM workflow_operations WHERE run_id=?1 AND id IS NOT ?2 ORDER BY rowid",
        [](db::Statement& s) { return Row{s.text(0), s.int64(1), s.text(2)}; }, run_id, leave_out);
  }));
  std::vector<json::Value> out;
  for (const auto& r : rows) {
    json::Value record = TRY(parse(r.data));
    if (!record.is_object()) record = json::Value::object();
    record["_seq"] = r.seq;
    json::Value clip = nullptr;
    if (auto request = parse(r.request); request && request->is_object() && request->contains("arguments"))
      if (auto c = text_member((*request)["arguments"], "clip_id")) clip = *c;
    record["_clipId"] = std::move(clip);
    out.push_back(std::move(record));
  }
  return out;
}

Result<json::Value> latest_operations(const Host& host, const std::string& run_id) {
  auto ids = TRY(locked(*host.control, [&](const Locked& l) -> Result<std::vector<std::string>> {
    TRY(ensure_tables(l));
    return l.conn().query_all("SELECT id FROM workflow_operations WHERE run_id=?1 ORDER BY rowid DESC LIMIT ?2",
                              [](db::Statement& s) { return s.text(0); }, run_id, int64_t{5});
  }));
  json::Value list = json::Value::array();
  for (const auto& id : ids) {
    json::Value record = TRY(poll_operation(host, run_id, id));
    put_progress_percent(*host.control, record);
    list.push_back(compact_operation(record));
  }
  json::Value out = json::Value::object();
  out["note"] = fmt::format(
      "operation_id {} is a run id, not an operation: these are that run's latest {} operation(s), newest first. "
      "Poll one with its operation_id.",
      run_id, ids.size());
  out["run_id"] = run_id;
  out["operations"] = std::move(list);
  return out;
}

void wait_for_earlier_exports(const Host& host, const std::string& run_id, const std::string& operation_id) {
  static const std::string sql =
      "SELECT count(*) FROM workflow_operations WHERE run_id=?1 AND rowid < (SELECT rowid FROM workflow_operations "
      "WHERE id=?2) AND json_extract(data,'$.status') IN ('queued','running') AND json_extract(data,'$.stalledAt') "
      "IS NULL AND json_extract(data,'$.operation') IN "
      "('export_mp4','export_capcut','export_srt','export_ratios','export_variations')";
  for (;;) {
    if (operation_cancelled(host, run_id, operation_id)) return;
    auto count = host.control->read([&](db::Connection& c) {
      return c.query_row(sql, [](db::Statement& s) { return s.int64(0); }, run_id, operation_id);
    });
    if (!count || *count == 0) return;
    std::this_thread::sleep_for(wait_timing().export_order);
  }
}

}  // namespace tovra::mcp::workflow
