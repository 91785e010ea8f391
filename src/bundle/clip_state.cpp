#include "bundle/clip_state.hpp"

namespace tovra::bundle {

ClipStateB ClipStateB::fresh() {
  ClipStateB s;
  s.subtitle_on = true;
  s.subtitle_pos = "bottom";
  s.exported = "none";
  return s;
}

const json::Schema<ClipStateB>& ClipStateB::json_schema() {
  using C = ClipStateB;
  using json::Emit;
  using json::field;
  using json::Need;
  static const json::Schema<C> s(
      "ClipStateB", json::UnknownKeys::Skip,
      {field<&C::scenes>("scenes"),
       field<&C::font_diagnostics>("fontDiagnostics"),
       field<&C::scene_approved>("sceneApproved"),
       field<&C::scene_note>("sceneNote"),
       field<&C::scene_fix>("sceneFix"),
       field<&C::vo>("vo"),
       field<&C::skip_voiceover>("skipVoiceover"),
       field<&C::imported_narration>("importedNarration"),
       field<&C::bgm>("bgm"),
       field<&C::bgm_offset_db>("bgmOffsetDb"),
       field<&C::sfx>("sfx"),
       field<&C::subtitle_on>("subtitleOn"),
       field<&C::subtitle_pos>("subtitlePos"),
       field<&C::sub_approved>("subApproved"),
       field<&C::sub_text>("subText"),
       field<&C::sub_tries>("subTries"),
       field<&C::exported>("exported"),
       field<&C::pumped_aspects>("pumpedAspects"),
       field<&C::variations>("variations"),
       field<&C::capcut_draft_at>("capcutDraftAt"),
       field<&C::output_fps>("outputFps"),
       field<&C::clip_aspect>("clipAspect", Need::Defaulted, Emit::UnlessNull),
       field<&C::clip_audio_source>("clipAudioSource", Need::Defaulted, Emit::UnlessNull),
       field<&C::cues>("cues")});
  return s;
}

}  // namespace tovra::bundle
