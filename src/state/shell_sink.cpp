#include "state/shell_sink.hpp"

#include <optional>
#include <utility>

#include "json/codec.hpp"
#include "models/queue_job.hpp"

namespace tovra::state {

const char* const kCutReviewInstruction =
    "ตรวจรอยต่อจากคลิปที่ render เสร็จแล้ว เก็บหัวท้ายให้กระชับโดยคงความหมายและจังหวะพูด เสนอเท่านั้น";

ShellSink::ShellSink(events::SharedSink ui, Spawner spawn, CutReviewStarter start_review, EventObserver observer)
    : ui_(std::move(ui)), spawn_(std::move(spawn)), start_review_(std::move(start_review)), observer_(std::move(observer)) {}

namespace {

// What the sink reads of a "render://completed" payload; other keys are skipped.
struct CompletedRender {
  std::string kind;
  std::optional<std::string> variant;
  std::string project_id;
  std::string clip_id;

  static const json::Schema<CompletedRender>& json_schema() {
    using json::field, json::Need;
    static const json::Schema<CompletedRender> s(
        "CompletedRender", json::UnknownKeys::Skip,
        {field<&CompletedRender::kind>("kind", Need::Required), field<&CompletedRender::variant>("variant"),
         field<&CompletedRender::project_id>("projectId", Need::Required),
         field<&CompletedRender::clip_id>("clipId", Need::Required)});
    return s;
  }
};

// Only a plain render (kind "render", no variant) of a named clip is reviewed.
std::optional<CompletedRender> plain_render_completed(std::string_view name, const events::Payload& p) {
  if (name != events::kRenderCompleted || !p.text().starts_with('{')) return std::nullopt;
  auto read = json::from_text<CompletedRender>(p.text());
  if (!read || models::job_kind_named(read->kind) != models::JobKind::Render || read->variant)
    return std::nullopt;
  return std::move(*read);
}

events::Payload review_failed(const std::string& project_id, const std::string& clip_id, const std::string& message) {
  json::Writer w;
  w.begin_object();
  w.key("projectId");
  w.string(project_id);
  w.key("clipId");
  w.string(clip_id);
  w.key("message");
  w.string(message);
  w.end_object();
  return events::Payload(w.take());
}

}  // namespace

void ShellSink::emit(std::string_view name, const events::Payload& payload) {
  try {
    if (observer_) observer_(name, payload);
    if (start_review_ && spawn_) {
      if (auto done = plain_render_completed(name, payload)) {
        spawn_([ui = ui_, start = start_review_, project_id = done->project_id, clip_id = done->clip_id] {
          auto started = start(project_id, clip_id);
          if (!started && ui) ui->emit(events::kCutReviewFailed, review_failed(project_id, clip_id, started.error().display()));
        });
      }
    }
    if (ui_) ui_->emit(name, payload);
  } catch (...) {
    // The sink never reports a failure to its caller.
  }
}

}  // namespace tovra::state
