#include "mcp/workflow/views.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <tuple>

#include "mcp/workflow/activity.hpp"
#include "project_control/record.hpp"
#include "project_control/stale.hpp"

namespace tovra::mcp::workflow {

Result<json::Value> snapshot(const Locked& lock) {
  TRY(ensure_tables(lock));
  TRY(project_control::reconcile_native(lock.conn()));
  json::Value out = json::Value::object();

  auto run_rows = TRY(lock.conn().query_all("SELECT data FROM workflow_runs ORDER BY rowid DESC LIMIT 20",
                                            [](db::Statement& s) { return s.text(0); }));
  json::Value runs = json::Value::array();
  for (const auto& text : run_rows) {
    json::Value run = TRY(parse(text));
    const bool idle = TRY(observer_work_idle(lock, run));
    if (run.is_object()) {
      run["workIdle"] = idle;
      if (idle) run["progressBp"] = nullptr;
    }
    runs.push_back(std::move(run));
  }
  out["runs"] = std::move(runs);

  struct Row {
    int64_t sequence;
    std::string data;
  };
  auto rows = TRY(lock.conn().query_all("SELECT sequence,data FROM workflow_activity ORDER BY sequence DESC LIMIT 100",
                                        [](db::Statement& s) { return Row{s.int64(0), s.text(1)}; }));
  json::Value activity = json::Value::array();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    json::Value e = TRY(parse(it->data));
    if (e.is_object()) e["sequence"] = it->sequence;
    activity.push_back(std::move(e));
  }
  out["activity"] = std::move(activity);
  json::Value controls = json::Value::array();
  for (const auto& c : TRY(project_control::list(lock.conn()))) controls.push_back(json::Value(c.to_json()));
  out["controls"] = std::move(controls);
  return out;
}

json::Value compact_operation(const json::Value& record) {
  if (!record.is_object()) return record;
  static constexpr const char* kept[] = {"id",        "runId",        "operation",     "status",
                                         "error",     "error_code",   "retryable",     "next",
                                         "retryOf",   "cancelled_by", "silent_ms",     "last_progress_at_ms",
                                         "stalledAt", "progress",     "progress_percent", "eta_min"};
  json::Value out = json::Value::object();
  for (const char* key : kept)
    if (auto it = record.find(key); it != record.end()) out[key] = *it;
  if (auto it = record.find("output"); it != record.end()) {
    const auto text = text_of(*it);
    // A short output is kept whole; a long one is named by its digest.
    if (text.size() <= 2000)
      out["output"] = *it;
    else
      out["output_digest"] = digest(*it);
  }
  out["detail_hint"] = "get_operation with detail=true returns the full stored record";
  return out;
}

Result<Present> Present::of(db::Connection& project, const std::string& project_id) {
  Present p;
  p.opened = true;
  p.clips = TRY(project.query_all("SELECT id FROM clips WHERE project_id=?1",
                                  [](db::Statement& s) { return s.text(0); }, project_id));
  return p;
}

namespace {

// The code a note line starts with: its leading upper-case letters, digits and underscores.
std::string line_code(const std::string& line) {
  size_t n = 0;
  while (n < line.size() && ((line[n] >= 'A' && line[n] <= 'Z') || (line[n] >= '0' && line[n] <= '9') || line[n] == '_'))
    ++n;
  return n ? line.substr(0, n) : line;
}

}  // namespace

std::vector<std::string> gen_notes_once(const std::optional<std::string>& run_id, const std::string& clip_id,
                                        const std::optional<std::string>& operation_id,
                                        const std::vector<std::string>& lines) {
  if (!run_id || run_id->empty() || !operation_id || operation_id->empty()) return lines;
  static std::mutex mu;
  static std::map<std::tuple<std::string, std::string, std::string>, std::string> first;
  std::lock_guard g(mu);
  std::vector<std::string> out;
  for (const auto& line : lines) {
    auto [it, inserted] = first.try_emplace({*run_id, clip_id, line}, *operation_id);
    if (inserted || it->second == *operation_id)
      out.push_back(line);
    else
      out.push_back(fmt::format("{} ({}): same as operation {}, unchanged", line_code(line), clip_id, it->second));
  }
  return out;
}

}  // namespace tovra::mcp::workflow
