#include "bundle/display_line.hpp"

#include "models/clip.hpp"
#include <cstdint>

namespace tovra::bundle {
namespace {

struct SceneCounts {
  int64_t scenes = 0;
  int64_t approved = 0;
};

// Scenes over the states of the board's clips; a clip without a state adds nothing,
// a scene missing from its clip's approval map is not approved.
SceneCounts count_scenes(const ProjectBundle& b) {
  SceneCounts n;
  if (b.clip_states.empty()) return n;
  for (const auto& clip : b.clips) {
    auto it = b.clip_states.find(clip.id);
    if (it == b.clip_states.end()) continue;
    const ClipStateB& state = it->second;
    n.scenes += static_cast<int64_t>(state.scenes.size());
    if (state.scenes.empty() || state.scene_approved.empty()) continue;
    for (const auto& scene : state.scenes) {
      auto a = state.scene_approved.find(scene.id);
      if (a != state.scene_approved.end() && a->second) ++n.approved;
    }
  }
  return n;
}

std::string num(int64_t n) { return std::to_string(n); }

}  // namespace

DisplayLine display_line(const ProjectBundle& b) {
  const auto clips = static_cast<int64_t>(b.clips.size());
  const auto concepts = static_cast<int64_t>(b.proj.concepts.size());
  int64_t in_progress = 0, done = 0, failed = 0;
  for (const auto& clip : b.clips) {
    // Exact texts only: "Done" or " done" count in the total alone.
    const auto status = models::clip_status(clip.status);
    if (status == models::ClipStatus::Queued || status == models::ClipStatus::Rendering) ++in_progress;
    else if (status == models::ClipStatus::Done) ++done;
    else if (status == models::ClipStatus::Failed) ++failed;
  }

  if (clips == 0 && concepts > 0) return {"setup", "เลือกไว้ " + num(concepts) + " คอนเซปต์ ยังไม่ได้สร้างคลิป"};
  if (clips == 0) return {"setup", "ยังไม่ได้เลือกคอนเซปต์"};
  if (in_progress > 0) return {"rendering", num(clips) + " คลิป · กำลังตัดอยู่ " + num(in_progress)};
  if (failed > 0) return {"storyboard", num(clips) + " คลิป · ตัดไม่สำเร็จ " + num(failed)};
  if (done == clips) return {"done", "ตัดเสร็จครบ " + num(clips) + " คลิป"};
  if (done > 0) return {"rendering", num(clips) + " คลิป · ตัดเสร็จแล้ว " + num(done)};
  auto counts = count_scenes(b);
  if (counts.scenes > 0)
    return {"storyboard", num(clips) + " คลิป · เคาะแล้ว " + num(counts.approved) + "/" + num(counts.scenes) + " scene"};
  return {"storyboard", num(clips) + " คลิป · ยังไม่ได้ทำ storyboard"};
}

}  // namespace tovra::bundle
