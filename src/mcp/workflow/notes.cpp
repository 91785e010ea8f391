#include "mcp/workflow/notes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "queue/render_permit.hpp"

namespace tovra::mcp::workflow {
namespace {

std::optional<double> parse_double(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> number_of(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

int64_t percent_value(double p) {
  // NaN is 0 before any cast: a cast of NaN to an integer is undefined.
  if (std::isnan(p)) return 0;
  return static_cast<int64_t>(std::round(std::clamp(p, 0.0, 100.0)));
}

double step_fraction(std::string_view step) {
  static constexpr std::string_view span = " ช่วง";
  const auto at = step.find(span);
  if (at == std::string_view::npos) return 0;
  std::string_view before = step.substr(0, at);
  const auto space = before.rfind(' ');
  const std::string_view piece = space == std::string_view::npos ? before : before.substr(space + 1);
  const auto slash = piece.find('/');
  if (slash == std::string_view::npos) return 0;
  auto a = parse_double(piece.substr(0, slash));
  auto b = parse_double(piece.substr(slash + 1));
  if (!a || !b || !(*b > 0)) return 0;
  return std::clamp(*a / *b, 0.0, 1.0);
}

void put_progress_percent(db::ControlDb& control, json::Value& record) {
  put_progress_percent_at(control, record, now());
}

void put_progress_percent_at(db::ControlDb& control, json::Value& record, int64_t now_ms) {
  const auto status = text_member(record, "status").value_or("");
  if (status != "running" && status != "queued") return;
  const json::Value output = record.contains("output") ? record["output"] : json::Value(nullptr);
  const auto ids = output_job_ids(output);
  double p = 0;
  std::optional<int64_t> start;
  if (ids.empty()) {
    const json::Value progress = output.is_object() && output.contains("progress") ? output["progress"] : json::Value();
    const double fraction = step_fraction(text_member(progress, "step").value_or(""));
    auto done = number_of(progress, "sources_done");
    auto total = number_of(progress, "sources_total");
    if (!done || !total || !(*total > 0)) return;
    p = std::min(*done + fraction, *total) / *total * 100.0;
    if (progress.is_object() && progress.contains("started_at_ms")) start = json::as_i64(progress["started_at_ms"]);
  } else {
    std::vector<int64_t> kept;
    control.read([&](db::Connection& c) {
      for (const auto& id : ids) {
        auto bp = c.query_optional("SELECT progress_bp FROM render_queue WHERE job_id=?1",
                                   [](db::Statement& s) { return s.int64(0); }, id);
        if (bp && *bp) kept.push_back(**bp);
      }
    });
    if (kept.empty()) return put_queue_wait(control, record, ids);
    int64_t sum = 0;
    for (auto v : kept) sum += v;
    p = static_cast<double>(sum) / static_cast<double>(kept.size()) / 100.0;
    control.read([&](db::Connection& c) {
      for (const auto& id : ids) {
        auto s = c.query_optional("SELECT started_at_ms FROM render_queue WHERE job_id=?1 AND state='running'",
                                  [](db::Statement& st) { return st.opt_int64(0); }, id);
        if (s && *s && **s && (!start || ***s < *start)) start = ***s;
      }
    });
  }
  record["progress_percent"] = percent_value(p);
  if (start) {
    const double elapsed = static_cast<double>(now_ms) - static_cast<double>(*start);
    if (p >= 5 && p < 100 && elapsed >= 60000) {
      const double eta = std::ceil((100 - p) * elapsed / p / 60000.0);
      const int64_t minutes = std::isnan(eta) ? 0 : static_cast<int64_t>(std::min(eta, 1e15));
      record["eta_min"] = std::max<int64_t>(1, minutes);
    }
  }
  if (!ids.empty()) put_queue_wait(control, record, ids);
}

void put_queue_wait(db::ControlDb& control, json::Value& record, const std::vector<std::string>& ids) {
  struct Row {
    std::string state;
    std::optional<std::string> stage;
    int64_t queue_seq;
    int64_t priority;
  };
  std::optional<int64_t> ahead;
  bool running = false;
  control.read([&](db::Connection& c) {
    std::vector<Row> rows;
    for (const auto& id : ids) {
      auto row = c.query_optional("SELECT state, stage, queue_seq, priority FROM render_queue WHERE job_id=?1",
                                  [](db::Statement& s) { return Row{s.text(0), s.opt_text(1), s.int64(2), s.int64(3)}; },
                                  id);
      if (row && *row) rows.push_back(**row);
    }
    for (const auto& r : rows)
      if (r.state == "running") {
        record["stage"] = r.stage.value_or("starting");
        running = true;
        return;
      }
    const Row* chosen = nullptr;
    for (const auto& r : rows)
      if (r.state == "queued" && (!chosen || r.queue_seq < chosen->queue_seq)) chosen = &r;
    if (!chosen) return;
    auto n = c.query_row(
        "SELECT count(*) FROM render_queue WHERE state='running'\n            OR (state='queued' AND (priority > ?2 OR "
        "(priority = ?2 AND queue_seq < ?1)))",
        [](db::Statement& s) { return s.int64(0); }, chosen->queue_seq, chosen->priority);
    ahead = n ? *n : 0;
  });
  if (running || !ahead) return;
  record["status"] = "queued";
  record["stage"] = "waiting";
  if (*ahead > 0)
    record["waiting_for"] = "the render slot: " + std::to_string(*ahead) +
                            " render job(s) of any project run before this one (one render at a time); it starts by "
                            "itself";
  else if (queue::render_slot_busy())
    record["waiting_for"] =
        "the render slot: a scene preview or another render is using it right now; it starts by itself when that ends";
  else
    record["waiting_for"] = "the render worker to pick it up (next in line); it starts by itself";
}

}  // namespace tovra::mcp::workflow
