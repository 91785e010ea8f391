#include "mcp/workflow/analysis_progress.hpp"

namespace tovra::mcp::workflow {
namespace {

// The first `n` characters of UTF-8 text, never cutting inside a character.
std::string_view first_chars(std::string_view text, size_t n) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i = std::min(text.size(), i + len);
    ++count;
  }
  return text.substr(0, i);
}

}  // namespace

AnalysisProgress::AnalysisProgress(db::SharedControl control, std::string operation_id)
    : control_(std::move(control)), operation_id_(std::move(operation_id)), started_at_ms_(now()) {
  progress_ = json::Value::object();
  progress_["current_source"] = nullptr;
  progress_["sources_done"] = uint64_t{0};
  progress_["sources_total"] = nullptr;
  progress_["started_at_ms"] = started_at_ms_;
  progress_["step"] = nullptr;
}

void AnalysisProgress::step(std::string_view text) {
  const std::string cut(first_chars(text, 160));
  if (operation_id_.empty()) return;
  std::lock_guard g(mu_);
  const json::Value before = progress_;
  progress_["step"] = cut;
  write_if_changed(before);
}

void AnalysisProgress::source(const SourceProgress& p) {
  if (operation_id_.empty()) return;
  std::lock_guard g(mu_);
  const json::Value before = progress_;
  progress_["sources_done"] = p.done;
  progress_["sources_total"] = p.total;
  progress_["current_source"] = p.current ? json::Value(std::string(*p.current)) : json::Value(nullptr);
  write_if_changed(before);
}

void AnalysisProgress::write_if_changed(const json::Value& before) {
  if (json::same_value(before, progress_)) return;
  const int64_t at = now();
  progress_["updated_at_ms"] = at;
  progress_["elapsed_ms"] = at - started_at_ms_;
  json::Value output = json::Value::object();
  output["next"] = next_;
  output["progress"] = progress_;
  // Progress is advisory: a busy or failing database never fails the analysis.
  locked(*control_, [&](const Locked& l) {
    (void)l.conn().execute(
        "UPDATE workflow_operations SET data=json_set(data,'$.lastProgressAt',json(?2)) WHERE id=?1 AND "
        "json_extract(data,'$.status')='running'",
        operation_id_, number_text(now()));
    (void)l.conn().execute(
        "UPDATE workflow_operations SET data=json_set(data,'$.output',json(?2)) WHERE id=?1 AND "
        "json_extract(data,'$.status')='running'",
        operation_id_, text_of(output));
  });
}

}  // namespace tovra::mcp::workflow
