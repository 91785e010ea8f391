// Effective clip setup and the pinning of held clips.
#include "bundle/project_bundle.hpp"
#include "models/clip.hpp"
#include "text/utf8.hpp"

namespace tovra::bundle {

namespace {

const std::string& own_or(const std::optional<std::string>& own, const std::string& fallback) {
  if (own && !text::is_blank(*own)) return *own;
  return fallback;
}

// Absent, or present but blank: either way the clip follows the project.
bool follows_default(const std::optional<std::string>& own) { return !own || text::is_blank(*own); }

}  // namespace

std::string ProjectBundle::clip_aspect(const std::string& clip_id) const {
  auto it = clip_states.find(clip_id);
  if (it == clip_states.end()) return proj.aspect;
  return own_or(it->second.clip_aspect, proj.aspect);
}

std::string ProjectBundle::clip_audio_source(const std::string& clip_id) const {
  auto it = clip_states.find(clip_id);
  if (it == clip_states.end()) return proj.audio_source;
  return own_or(it->second.clip_audio_source, proj.audio_source);
}

bool ProjectBundle::clip_past_storyboard(const ClipRecB& clip) const {
  if (models::clip_status(clip.status) != models::ClipStatus::Draft) return true;
  if (clip.output_relpath) return true;
  auto it = clip_states.find(clip.id);
  if (it == clip_states.end()) return false;
  const ClipStateB& state = it->second;
  if (state.scenes.empty() || state.scene_approved.empty()) return false;
  for (const auto& scene : state.scenes) {
    auto a = state.scene_approved.find(scene.id);
    if (a == state.scene_approved.end() || !a->second) return false;
  }
  return true;
}

std::vector<std::string> ProjectBundle::pin_held_clips(const std::optional<std::string>& new_aspect,
                                                       const std::optional<std::string>& new_audio_source) {
  bool aspect_changed = new_aspect && text::trim(*new_aspect) != proj.aspect;
  bool audio_changed = new_audio_source && *new_audio_source != proj.audio_source;
  if (!aspect_changed && !audio_changed) return {};

  std::vector<std::string> held;
  for (const auto& clip : clips) {
    if (clip_past_storyboard(clip)) held.push_back(clip.id);
  }
  const std::string old_aspect = proj.aspect;
  const std::string old_audio = proj.audio_source;

  std::vector<std::string> changed;
  for (const auto& id : held) {
    auto [it, inserted] = clip_states.try_emplace(id, ClipStateB::fresh());
    ClipStateB& state = it->second;
    bool set = false;
    // A blank own value would let the held clip follow the new default, so it
    // is pinned as if absent.
    if (aspect_changed && follows_default(state.clip_aspect)) {
      state.clip_aspect = old_aspect;
      set = true;
    }
    if (audio_changed && follows_default(state.clip_audio_source)) {
      state.clip_audio_source = old_audio;
      set = true;
    }
    if (set) changed.push_back(id);
  }
  return changed;
}

}  // namespace tovra::bundle
