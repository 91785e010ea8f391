#include "mcp/skills/rules.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

#include "hash/sha256.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "mcp/skills/texts.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::skills {

const RuleHeading RULE_HEADINGS[kRuleSectionCount] = {
    {"storyboard-review", "STORYBOARD REVIEW — CHAT RUNS:", "Storyboard review (chat runs)",
     "push_storyboard saves the cut list Tovra renders; a chat video normally gets a storyboard player link; a review surface, never a gate: nothing waits for the user's OK; you or the user may skip it (confirm_storyboard_skip records it).",
     true},
    {"storyboard-surface", "STORYBOARD REVIEW SURFACE — CHAT VS NATIVE UI:", "Storyboard review surface",
     "Chat runs review through build_storyboard_player's file_url; player path, audio, errors; native jobs deliver into Tovra.",
     false},
    {"editable-motion", "EDITABLE SOURCE MOTION:", "Editable source motion",
     "editable_motion (speed, holds, filters, highlights); camera and masks on a saved scene (in Tovra's chat: the clip's motion project); or your own built shot as footage_file with derived_from; disclose baked scenes.",
     true},
    {"storyboard-stills", "STORYBOARD STILLS:", "Storyboard stills",
     "Footage plays its proxy; each graphic is one still (first or best frame): draw only that at the storyboard, animate after (no OK gate); scenes about 6-8 s, splitting never moves a cut.",
     true},
    {"final-look", "THE STORYBOARD SHOWS THE FINAL LOOK", "The storyboard shows the final look",
     "Presentation advice: let a storyboard you show carry the look you planned; the look may change after the push; which changes keep an OK the user gave.",
     true},
    {"transcription", "TRANSCRIPTION AND PAID AI", "Transcription and paid AI",
     "One payer, never crossed on its own; external runs ask the user's one paid-AI question first (inspect_folder paidAi); no means local, slower, weaker cut timing.",
     true},
    {"skill-library", "Tovra ships an agent skill library", "Skill library",
     "Read these rules first; read tovra-creative-direction and hyperframes skills when that work starts; the library is read-only.",
     true},
    {"open-harness", "OPEN HARNESS", "Open harness and fixed points",
     "Tovra's tools are the fast default, never the limit; build it yourself and bring it back; the fixed points that never move.",
     false},
    {"skill-precedence", "Tovra's user brief, brand, existing audio settings", "Tovra over generic skills",
     "Tovra's brief, contracts and delegation win over bundled skill gates; bundled offline runtime; quick graphics route; outputs outside the footage folder.",
     true},
    {"motion-routing", "MOTION LIBRARY ROUTING", "Motion library routing",
     "Which bundled skill to read at each step: plan, storyboard, footage cut, motion, subtitles/sound, before delivery.",
     true},
    {"clip-proportion", "CLIP PROPORTION — ASK BEFORE STARTING:", "Clip proportion: ask first",
     "Ask the width:height of every new video before starting; never assume 9:16; ratio and sound are per clip.",
     true},
    {"take-selection", "DEFAULT TAKE SELECTION", "Default take selection",
     "Keep clean complete takes, cut mistakes, false starts, retakes and dead air; get_source_edit_evidence on candidate windows.",
     true},
    {"restart-check", "RESTART / FALSE-START CHECK:", "Restart / false-start check",
     "A combined ASR sentence across a pause is not one take: transcribe each side separately.",
     true},
    {"edit-review", "MANDATORY STORYBOARD EDIT REVIEW", "Mandatory storyboard edit review",
     "review_storyboard_edit on the exact final cuts before push_storyboard; read every page; intentional_cut.",
     true},
    {"subtitle-jobs", "SUBTITLE JOBS:", "Subtitle jobs",
     "Captions are what is heard in the approved edit, one sentence per cue, timed by Tovra on measured words.",
     true},
    {"editing-rhythm", "EDITING RHYTHM BY INTENT:", "Editing rhythm by intent",
     "Social/vertical briefs start tight and speech-led; horizontal may be more cinematic; the brief wins.",
     true},
    {"speech-safe-cuts", "SPEECH-SAFE TIGHT CUTS:", "Speech-safe tight cuts",
     "Cut only confirmed non-speech with small handles; remap everything after a timing edit; verify the encoded output.",
     true},
    {"how-many-versions", "HOW MANY VERSIONS — THE USER DECIDES:", "How many versions",
     "Make exactly the number the user asked for; with no number, one.",
     true},
    {"finished-cut", "WHAT EVERY FINISHED CUT GETS RIGHT", "What every finished cut gets right",
     "Watermarks, the CTA ending, screen-recording framing, the target length and sound on silent footage.",
     true},
    {"vertical-framing", "FRAME LAYOUT IS YOURS", "Frame layout",
     "Full-bleed or card/inset, the layout is yours per scene; the user's words win; reframe toward the subject.",
     true},
    {"presenter-cutouts", "PRESENTER CUTOUTS OVER EXPLANATORY VISUALS:", "Presenter cutouts",
     "prepare_cutout plus a data-tovra-cutout slot; small bottom-centre presenter under a large readable graphic.",
     true},
    {"compositing-review", "REQUIRED COMPOSITING REVIEW:", "Required compositing review",
     "After rendering inspect every composited scene's start, middle, end and reveals; fix and re-render.",
     true},
    {"composite-backgrounds", "FULL-CANVAS COMPOSITE BACKGROUNDS:", "Full-canvas composite backgrounds",
     "Backgrounds fill the canvas; design each explanatory scene for its own narration.",
     true},
    {"graphics-direction", "At project start, read the brand, product context and storyboard", "Graphics direction",
     "A whole-frame design (one design system for the clip) is the default (a brief listing only cut/subtitles/MP4 is not a plain-cut request); brand graphics, image generation, no super that repeats the subtitles, safe areas.",
     true},
    {"brief-check", "BRIEF VS FOOTAGE CHECK:", "Brief vs footage check",
     "Compare footage with the brief before concepts, record brief_check, tell the user and continue; duplicates; what delegation covers.",
     true},
    {"recipe-cards", "RECIPE CARDS:", "Recipe cards",
     "Tovra puts the recipe cards in an early reply of the run; use them from the plan on (get_recipe_cards shows them again).",
     true},
    {"footage-tags", "FOOTAGE TAGS:", "Footage tags",
     "Frame tags rank and flag moments to open; never a cut point or a review.",
     true},
    {"voice-lines", "VOICE LINES (app voice-over", "Voice lines",
     "generate_voiceover any time (no OK needed); size tts scenes for a calm pace; overlaps and cut tails.",
     true},
    {"voice-takes", "VOICE TAKES (app voice-over):", "Voice takes",
     "Two checked takes per line; voice_direction; redo, lock and reference.",
     true},
    {"app-view", "Hand a page to the user with show_in_app", "Showing a page",
     "show_in_app then get_app_view; a chat storyboard review goes by file_url instead.",
     true},
    {"final-composite", "FINAL COMPOSITE CHECK:", "Final composite check",
     "Inspect the encoded file with get_render_frames after every render and burned export.",
     true},
    {"ownership", "Project ownership:", "Project ownership (zero-click)",
     "One run per job; run_id on every push; the user never clicks in Tovra; PROJECT_CONTROL_* errors.",
     false},
    {"chat-efficiency", "CHAT EFFICIENCY:", "Chat efficiency",
     "Tool results are resent every turn: do not re-read pages or skills; prefer text views.",
     true},
    {"progress-checks", "PROGRESS CHECKS:", "Progress checks",
     "Poll get_operation wait_ms=10000, check progress every 1-3 minutes; one short bar line to the user per check for steps over ~1 min; a stalled step is retried once, then built yourself.",
     true},
    {"error-playbook", "ERROR PLAYBOOK", "Error playbook",
     "Tell the user with 🚨⚠️, diagnose_environment, only supported causes, retry once, build it yourself, offer report_bug.",
     true},
    {"asr-suspect", "SUSPECT ASR TEXT:", "Suspect ASR text",
     "A suspect array marks likely ASR errors; verify before using the words.",
     true},
    {"word-timing", "WORD TIMING (phrases):", "Word timing (phrases)",
     "Tovra's phrases are the timing source for cuts and subtitles; never your own ASR timestamps.",
     true},
    {"bug-report", "SERIOUS BUG:", "Serious bug",
     "Ask the user, then report_bug with full detail.",
     true},
    {"dubbing", "DUBBING MODE:", "Dubbing mode",
     "A dub clip keeps the source edit; you translate; cast confirmed in chat before push_dub_script.",
     true},
    {"verbatim", "Subtitles transcribe verbatim what is heard", "Verbatim subtitles",
     "Subtitles are verbatim what is heard in the final clip.",
     true},
};

const std::string_view READ_FIRST[kReadFirstCount] = {
    "storyboard-review", "storyboard-surface", "open-harness", "clip-proportion", "take-selection",
    "restart-check",     "edit-review",        "voice-lines",  "ownership",       "verbatim",
    "graphics-direction", "finished-cut",      "skill-library",
};

namespace {

constexpr std::string_view kShowInApp =
    "Hand a page to the user with show_in_app, then verify it with get_app_view. Exception: a chat-origin "
    "storyboard review goes out as build_storyboard_player's file_url, not show_in_app (storyboard rule above).";

constexpr std::string_view kVerbatim =
    "Subtitles transcribe verbatim what is heard in the final clip: source speech for ordinary clips, the dubbed "
    "line for dub clips.";

constexpr std::string_view kShowInAppStandIn = "{{show_in_app}}";
constexpr std::string_view kVerbatimStandIn = "{{verbatim}}";

void replace_once(std::string& text, std::string_view stand_in, std::string_view with) {
  if (auto at = text.find(stand_in); at != std::string::npos) text.replace(at, stand_in.size(), with);
}

std::string quoted(std::string_view s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

// A defect of the program's own text: the shipped build never has one (the
// tests cut the shipped text), so there is nothing to hand back to a caller.
[[noreturn]] void data_defect(const std::string& what) {
  std::fprintf(stderr, "tovra: agent rules: %s\n", what.c_str());
  std::abort();
}

const Cuts& shipped_cuts() {
  static std::once_flag once;
  static Cuts cuts;
  std::call_once(once, [] {
    auto cut = cut_sections(full_instructions(), RULE_HEADINGS, kRuleSectionCount);
    if (!cut) data_defect(cut.error());
    cuts = std::move(*cut);
  });
  return cuts;
}

}  // namespace

std::string_view show_in_app_rule() { return kShowInApp; }
std::string_view verbatim_sentence() { return kVerbatim; }

std::string full_instructions() {
  std::string text(texts::rules);
  replace_once(text, kShowInAppStandIn, kShowInApp);
  replace_once(text, kVerbatimStandIn, kVerbatim);
  return text;
}

std::expected<Cuts, std::string> cut_sections(std::string_view full, const RuleHeading* headings, size_t count) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i < count; ++i) {
    const RuleHeading& h = headings[i];
    const size_t at = full.find(h.marker);
    const std::string head = "rule section " + std::string(h.id) + ": heading " + quoted(h.marker);
    if (at == std::string_view::npos) return std::unexpected(head + " is not in the full rules");
    if (full.find(h.marker, at + 1) != std::string_view::npos) return std::unexpected(head + " appears twice");
    offsets.push_back(at);
  }
  if (!offsets.empty() && offsets.front() != 0) return std::unexpected("the first rule section starts the full rules");
  for (size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] <= offsets[i - 1]) return std::unexpected("RULE_HEADINGS must follow the order of the full rules");
  Cuts cuts;
  for (size_t i = 0; i < offsets.size(); ++i)
    cuts.emplace_back(offsets[i], i + 1 < offsets.size() ? offsets[i + 1] : full.size());
  return cuts;
}

std::vector<RuleSection> rule_sections() {
  const std::string full = full_instructions();
  const Cuts& cuts = shipped_cuts();
  std::vector<RuleSection> out;
  out.reserve(kRuleSectionCount);
  for (size_t i = 0; i < kRuleSectionCount; ++i) {
    const RuleHeading& h = RULE_HEADINGS[i];
    out.push_back({full.substr(cuts[i].first, cuts[i].second - cuts[i].first), std::string(h.id),
                   std::string(h.title), std::string(h.summary), h.in_app});
  }
  return out;
}

json::Value rules_index(const RuleSection& section) {
  const auto chars = text::code_points(text::trim(section.text)).size();
  return {{"chars", chars}, {"id", section.id}, {"summary", section.summary}, {"title", section.title}};
}

std::string fixed_points() {
  const std::string full = full_instructions();
  constexpr std::string_view kFrom = "Fixed points stay:";
  constexpr std::string_view kTo = "are never written.";
  const size_t from = full.find(kFrom);
  const size_t to = from == std::string::npos ? std::string::npos : full.find(kTo, from);
  if (to == std::string::npos) data_defect("the full rules hold no fixed-points sentence");
  return full.substr(from, to + kTo.size() - from) + " " + std::string(kVerbatim);
}

std::string in_app_rules() {
  std::string out;
  for (const RuleSection& section : rule_sections()) {
    if (!section.in_app) continue;
    if (!out.empty()) out += "\n\n";
    if (section.id == "editable-motion")
      out += text::trim(texts::editable_motion_in_app);
    else
      out += text::trim(section.text);
  }
  return out;
}

std::string instruction_digest() { return hash::sha256_hex(full_instructions()); }

std::expected<std::string, std::string> best_tier_note(std::string_view tier_notes_json) {
  auto parsed = json::parse(tier_notes_json);
  if (!parsed) return std::unexpected("tier-notes.json is valid JSON");
  if (!parsed->is_object() || !parsed->contains("best") || !(*parsed)["best"].is_string())
    return std::unexpected("tier-notes.json has a best note");
  return (*parsed)["best"].get<std::string>();
}

std::string external_skill_reading() {
  static std::once_flag once;
  static std::string note;
  std::call_once(once, [] {
    auto best = best_tier_note(texts::tier_notes);
    if (!best) data_defect(best.error());
    note = std::move(*best);
  });
  return note;
}

}  // namespace tovra::mcp::skills
