#include <gtest/gtest.h>

#include "bundle/project_bundle.hpp"

namespace tovra::bundle {
namespace {

ProjectBundle with_clip(const std::string& status = "draft") {
  ProjectBundle b;
  b.proj.aspect = "9:16";
  b.proj.audio_source = "app";
  ClipRecB c;
  c.id = "k";
  c.status = status;
  b.clips = {c};
  return b;
}

ClipStateB approved_state(std::vector<std::pair<std::string, std::optional<bool>>> scenes) {
  ClipStateB s = ClipStateB::fresh();
  for (auto& [id, approved] : scenes) {
    SceneB sc;
    sc.id = id;
    s.scenes.push_back(sc);
    if (approved) s.scene_approved[id] = *approved;
  }
  return s;
}

TEST(BundleQueries, EffectiveAspectAndAudioSource) {
  ProjectBundle b = with_clip();
  EXPECT_EQ(b.clip_aspect("missing"), "9:16");
  ClipStateB s = ClipStateB::fresh();
  s.clip_aspect = " 1:1 ";
  s.clip_audio_source = "own";
  b.clip_states["k"] = s;
  EXPECT_EQ(b.clip_aspect("k"), " 1:1 ");
  EXPECT_EQ(b.clip_audio_source("k"), "own");
  b.clip_states["k"].clip_aspect = "  ";
  b.clip_states["k"].clip_audio_source = "";
  b.proj.aspect = "";
  EXPECT_EQ(b.clip_aspect("k"), "");
  EXPECT_EQ(b.clip_audio_source("k"), "app");
}

TEST(BundleQueries, PastStoryboard) {
  for (const char* status : {"done", "queued", "failed"}) EXPECT_TRUE(with_clip(status).clip_past_storyboard(with_clip(status).clips[0]));
  ProjectBundle b = with_clip();
  const ClipRecB& c = b.clips[0];
  EXPECT_FALSE(b.clip_past_storyboard(c));
  ClipRecB with_output = c;
  with_output.output_relpath = "";
  EXPECT_TRUE(b.clip_past_storyboard(with_output));
  b.clip_states["k"] = approved_state({{"a", true}, {"b", true}});
  EXPECT_TRUE(b.clip_past_storyboard(c));
  b.clip_states["k"] = approved_state({{"a", true}, {"b", false}});
  EXPECT_FALSE(b.clip_past_storyboard(c));
  b.clip_states["k"] = approved_state({{"a", true}, {"b", std::nullopt}});
  EXPECT_FALSE(b.clip_past_storyboard(c));
  b.clip_states["k"] = approved_state({});
  EXPECT_FALSE(b.clip_past_storyboard(c));
}

TEST(BundleQueries, PinHeldClips) {
  ProjectBundle b = with_clip("done");
  // Only surrounding spaces differ: no change.
  EXPECT_TRUE(b.pin_held_clips(std::string(" 9:16 "), std::nullopt).empty());
  EXPECT_TRUE(b.clip_states.empty());
  // A held clip without a state gets a fresh one with the old default.
  EXPECT_EQ(b.pin_held_clips(std::string("4:5"), std::nullopt), std::vector<std::string>{"k"});
  EXPECT_EQ(b.clip_states.at("k").clip_aspect, "9:16");
  EXPECT_FALSE(b.clip_states.at("k").clip_audio_source.has_value());
  // Twice with the same values: listed only the first time.
  EXPECT_TRUE(b.pin_held_clips(std::string("4:5"), std::nullopt).empty());
  // The audio source is compared untrimmed.
  EXPECT_EQ(b.pin_held_clips(std::nullopt, std::string(" app")), std::vector<std::string>{"k"});
  EXPECT_EQ(b.clip_states.at("k").clip_audio_source, "app");
  EXPECT_EQ(b.proj.aspect, "9:16");  // the defaults themselves are the caller's
  // A draft clip in its storyboard follows the new defaults.
  ProjectBundle draft = with_clip();
  EXPECT_TRUE(draft.pin_held_clips(std::string("4:5"), std::string("own")).empty());
}

// A held clip whose own aspect was present but blank was left alone, so it
// silently followed the new default although it is past its storyboard.
TEST(BundleQueries, HeldClipWithABlankOwnValueIsPinnedLikeAnAbsentOne) {
  ProjectBundle b = with_clip("done");
  ClipStateB s = ClipStateB::fresh();
  s.clip_aspect = "   ";
  s.clip_audio_source = "";
  b.clip_states["k"] = s;
  const std::string before = b.clip_aspect("k");
  EXPECT_EQ(b.pin_held_clips(std::string("4:5"), std::string("own")), std::vector<std::string>{"k"});
  b.proj.aspect = "4:5";
  b.proj.audio_source = "own";
  EXPECT_EQ(b.clip_aspect("k"), before);
  EXPECT_EQ(b.clip_audio_source("k"), "app");
}

}  // namespace
}  // namespace tovra::bundle
