#include "state/shell_sink.hpp"

#include <utility>

namespace tovra::state {

const char* const kCutReviewInstruction =
    "ตรวจรอยต่อจากคลิปที่ render เสร็จแล้ว เก็บหัวท้ายให้กระชับโดยคงความหมายและจังหวะพูด เสนอเท่านั้น";

ShellSink::ShellSink(queue::SharedSink ui, Spawner spawn, CutReviewStarter start_review, EventObserver observer)
    : ui_(std::move(ui)), spawn_(std::move(spawn)), start_review_(std::move(start_review)), observer_(std::move(observer)) {}

namespace {

// Only a plain render (kind "render", no variant) of a named clip is reviewed.
bool is_plain_render_completed(std::string_view name, const nlohmann::json& p) {
  if (name != "render://completed" || !p.is_object()) return false;
  auto kind = p.find("kind");
  if (kind == p.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "render") return false;
  auto variant = p.find("variant");
  if (variant != p.end() && !variant->is_null()) return false;
  auto project = p.find("projectId");
  auto clip = p.find("clipId");
  return project != p.end() && project->is_string() && clip != p.end() && clip->is_string();
}

}  // namespace

void ShellSink::emit(std::string_view name, const nlohmann::json& payload) {
  try {
    if (observer_) observer_(name, payload);
    if (start_review_ && spawn_ && is_plain_render_completed(name, payload)) {
      std::string project_id = payload["projectId"];
      std::string clip_id = payload["clipId"];
      spawn_([ui = ui_, start = start_review_, project_id, clip_id] {
        auto started = start(project_id, clip_id);
        if (!started && ui) {
          nlohmann::json failed = nlohmann::json::object();
          failed["projectId"] = project_id;
          failed["clipId"] = clip_id;
          failed["message"] = started.error().display();
          ui->emit("cut-review://failed", failed);
        }
      });
    }
    if (ui_) ui_->emit(name, payload);
  } catch (...) {
    // The sink never reports a failure to its caller.
  }
}

}  // namespace tovra::state
