// The agent rules held in the program: their cut into forty sections, the
// index, the in-app selection, the fixed points and the digest.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "mcp/initialize_text.hpp"
#include "mcp/skills/rules.hpp"
#include "text/utf8.hpp"

namespace tovra::test {
namespace {

using namespace mcp::skills;

size_t count_of(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SkillRules, SectionsCutTheFullRulesAtEachMarkerOnceAndInOrder) {
  const std::string full = full_instructions();
  EXPECT_TRUE(full.starts_with("STORYBOARD REVIEW — CHAT RUNS:"));
  EXPECT_TRUE(full.ends_with("the dubbed line for dub clips."));
  // The forty sections are a working agreement, not a stub.
  EXPECT_GT(full.size(), 50000u);
  EXPECT_LT(full.size(), 58000u);
  EXPECT_TRUE(text::is_valid_utf8(full));
  EXPECT_EQ(full.find("{{"), std::string::npos) << "a stand-in was left in the text";

  size_t previous = 0;
  for (size_t i = 0; i < kRuleSectionCount; ++i) {
    EXPECT_EQ(count_of(full, RULE_HEADINGS[i].marker), 1u) << RULE_HEADINGS[i].id;
    const size_t at = full.find(RULE_HEADINGS[i].marker);
    if (i > 0) {
      EXPECT_GT(at, previous) << RULE_HEADINGS[i].id;
    }
    previous = at;
  }
  size_t dashes = 0;
  for (const auto& h : RULE_HEADINGS) dashes += h.marker.find("—") != std::string_view::npos;
  EXPECT_EQ(dashes, 4u);

  const auto sections = rule_sections();
  ASSERT_EQ(sections.size(), 40u);
  std::string joined;
  for (size_t i = 0; i < sections.size(); ++i) {
    EXPECT_TRUE(sections[i].text.starts_with(RULE_HEADINGS[i].marker)) << sections[i].id;
    EXPECT_EQ(sections[i].id, RULE_HEADINGS[i].id);
    joined += sections[i].text;
  }
  EXPECT_EQ(joined, full);

  // Sections 7, 8 and 9 run on in one line, one space apart.
  EXPECT_TRUE(sections[6].text.ends_with(". "));
  EXPECT_TRUE(sections[7].text.starts_with("OPEN HARNESS"));
  EXPECT_TRUE(sections[7].text.ends_with(". "));
  for (int i : {6, 7}) EXPECT_EQ(text::trim(sections[i].text).find('\n'), std::string_view::npos);
  EXPECT_EQ(std::string(text::trim(sections[8].text)).find('\n'), std::string::npos);
  // The separators the document is laid out with.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(sections[i].text.ends_with(".\n\n")) << sections[i].id;
  for (int i = 10; i < 23; ++i) EXPECT_TRUE(sections[i].text.ends_with(".\n\n")) << sections[i].id;
  for (int i = 23; i < 39; ++i) {
    EXPECT_TRUE(sections[i].text.ends_with("\n")) << sections[i].id;
    EXPECT_FALSE(sections[i].text.ends_with("\n\n")) << sections[i].id;
  }
  EXPECT_EQ(count_of(sections[28].text, "\n"), 2u);  // the Thai tone-mark sentence on its own line
  EXPECT_EQ(count_of(sections[34].text, "\n"), 2u);  // the playbook and its scope
}

TEST(SkillRules, IndexCountsCharactersOfTheTrimmedText) {
  const auto sections = rule_sections();
  EXPECT_EQ(rules_index(sections[39])["chars"], 127);
  EXPECT_EQ(rules_index(sections[29])["chars"], 207);
  EXPECT_EQ(rules_index(sections[39]),
            (nlohmann::json{{"chars", 127},
                            {"id", "verbatim"},
                            {"summary", "Subtitles are verbatim what is heard in the final clip."},
                            {"title", "Verbatim subtitles"}}));
  // A section with Thai counts characters, not bytes.
  const auto& proportion = sections[10];
  ASSERT_EQ(proportion.id, "clip-proportion");
  const std::string trimmed(text::trim(proportion.text));
  const size_t chars = rules_index(proportion)["chars"];
  EXPECT_EQ(chars, text::code_points(trimmed).size());
  EXPECT_LT(chars, trimmed.size());
}

TEST(SkillRules, SharedSentencesAreStoredOnce) {
  const auto sections = rule_sections();
  // The page-handing section is the initialize text's eighth paragraph.
  EXPECT_EQ(text::trim(sections[29].text), show_in_app_rule());
  EXPECT_EQ(mcp::show_in_app_rule(), show_in_app_rule());
  EXPECT_EQ(mcp::show_in_app_rule().data(), show_in_app_rule().data());
  EXPECT_NE(std::string(mcp::initialize_text()).find("\n\n" + std::string(show_in_app_rule()) + "\n\nTOVRA CORE"),
            std::string::npos);
  // The last section ends the fixed points.
  EXPECT_EQ(sections[39].text, verbatim_sentence());
  EXPECT_EQ(fixed_points(),
            "Fixed points stay: ask the ratio first, verbatim subtitles, cut precision (review_storyboard_edit on the "
            "final cuts), the user's footage and the project database are never written. Subtitles transcribe "
            "verbatim what is heard in the final clip: source speech for ordinary clips, the dubbed line for dub "
            "clips.");
  EXPECT_NE(sections[7].text.find("Fixed points stay:"), std::string::npos);
}

TEST(SkillRules, InAppRulesKeepThirtySevenSectionsWithTheirOwnMotionSection) {
  const std::string in_app = in_app_rules();
  const std::string full = full_instructions();
  EXPECT_EQ(text::trim(in_app), in_app);
  size_t kept = 0;
  for (const auto& h : RULE_HEADINGS) {
    EXPECT_EQ(count_of(in_app, h.marker), h.in_app ? 1u : 0u) << h.id;
    kept += h.in_app;
  }
  EXPECT_EQ(kept, 37u);
  const auto sections = rule_sections();
  for (const auto& s : sections) {
    if (s.id == "storyboard-surface" || s.id == "open-harness" || s.id == "ownership") {
      EXPECT_EQ(in_app.find(text::trim(s.text)), std::string::npos) << s.id;
    } else if (s.id == "editable-motion") {
      EXPECT_EQ(in_app.find(text::trim(s.text)), std::string::npos);
    } else {
      EXPECT_NE(in_app.find(std::string(text::trim(s.text))), std::string::npos) << s.id;
    }
  }
  // The in-app motion section routes through the clip's motion project.
  const size_t at = in_app.find("EDITABLE SOURCE MOTION:");
  const std::string variant = in_app.substr(at, in_app.find("\n\n", at) - at);
  EXPECT_NEAR(static_cast<double>(variant.size()), 1053.0, 40.0);
  for (const char* sentence :
       {"For footage and mixed scenes, keep the inspected original path and full source pixels.",
        "editable_motion in push_storyboard is the quick, CapCut-editable way to change a cut's speed, holds and look "
        "(videoFilters: grayscale, blur, brightness, contrast, saturation, hue, sepia, sharpen, vignette). Zooms, "
        "pans, masks over private info and spotlights belong to the clip's motion project (index.html), on the clip "
        "clock and across cuts; Tovra never aims or zooms a scene on its own.",
        "run_command", "derived_from", "bakedFallback"})
    EXPECT_NE(variant.find(sentence), std::string::npos) << sentence;
  for (const char* tool : {"set_scene_camera", "set_scene_masks", "set_scene_graphic", "own shell"})
    EXPECT_EQ(variant.find(tool), std::string::npos) << tool;
  const std::string full_motion = sections[2].text;
  for (const char* tool : {"set_scene_camera", "set_scene_masks", "set_scene_graphic", "own shell"})
    EXPECT_NE(full_motion.find(tool), std::string::npos) << tool;
}

TEST(SkillRules, DigestIdentifiesTheFullRules) {
  const std::string digest = instruction_digest();
  EXPECT_TRUE(std::regex_match(digest, std::regex("[0-9a-f]{64}")));
  (void)in_app_rules();
  EXPECT_EQ(instruction_digest(), digest);
}

TEST(SkillRules, EveryRuleThatIsSettledWordForWordIsPresent) {
  const std::string full = full_instructions();
  for (const char* sentence : {
           "Never create numbered or revision-suffixed copies.",
           "\"<footage>/Tovra/storyboards/storyboard-<clip_id>.html\"",
           "Tovra never aims or zooms a scene on its own.",
           "splitting never moves a cut point: consecutive scenes keep exactly the same kept source interval end to "
           "start.",
           "(\"Establish design before HTML\")",
           "no skill may move a cut point; speech wins over beat",
           "Never silently assume 9:16, infer the ratio from a platform/source, or reuse another job’s ratio.",
           "view \"moments\"",
           "status \"building\"",
           "One sentence per cue.",
           "times you send are kept exactly as sent, so never guess them from scene boundaries.",
           "Make exactly the number of clips, storyboards, directions or versions the user asks for. If they gave no "
           "number, make ONE",
           "Tags are guesses: never a cut point, word edge, silence or beat, never storyboard review or the user's OK",
           "A line may run up to 4 s past its scene end while nothing else speaks there",
           "Two voices never overlap",
           "Thai tone-mark-only differences (่ ้ ๊ ๋) pass with a tone_marks_only note; vowel or consonant "
           "differences still fail.",
           "Tovra never requires the user to click anything",
           "\"🚨⚠️\"",
           "Tovra never picks or changes the text.",
           "they are not aligned to Tovra's source times and have drifted 5-20 s",
           "Fixed points stay: ask the ratio first, verbatim subtitles, cut precision (review_storyboard_edit on the "
           "final cuts), the user's footage and the project database are never written.",
           "Subtitles transcribe verbatim what is heard in the final clip: source speech for ordinary clips, the "
           "dubbed line for dub clips.",
       })
    EXPECT_NE(full.find(sentence), std::string::npos) << sentence;
}

TEST(SkillRules, DefectsOfTheTextAreNamed) {
  const RuleHeading table[] = {{"a", "ALPHA:", "A", "a", true}, {"b", "BETA:", "B", "b", true}};
  EXPECT_EQ(cut_sections("ALPHA: one. BETA: two.", table, 2).value(),
            (Cuts{{0, 12}, {12, 22}}));
  const std::pair<std::string_view, std::string_view> broken[] = {
      {"ALPHA: one.", "rule section b: heading \"BETA:\" is not in the full rules"},
      {"ALPHA: one. BETA: two. BETA:", "rule section b: heading \"BETA:\" appears twice"},
      {"Intro. ALPHA: one. BETA: two.", "the first rule section starts the full rules"},
      {"BETA: two. ALPHA: one.", "the first rule section starts the full rules"},
  };
  for (const auto& [text, message] : broken) EXPECT_EQ(cut_sections(text, table, 2).error(), message) << text;
  const RuleHeading swapped[] = {table[0], {"c", "ONE.", "C", "c", true}};
  EXPECT_EQ(cut_sections("ALPHA: ONE. x", swapped, 2).value().size(), 2u);
  const RuleHeading back[] = {{"a", "ALPHA:", "A", "a", true}, {"b", "BETA:", "B", "b", true},
                              {"c", "GAMMA:", "C", "c", true}};
  EXPECT_EQ(cut_sections("ALPHA: GAMMA: BETA:", back, 3).error(), "RULE_HEADINGS must follow the order of the full rules");

  EXPECT_EQ(best_tier_note("{\"best\": \"read\"}").value(), "read");
  EXPECT_EQ(best_tier_note("{\"best\": ").error(), "tier-notes.json is valid JSON");
  EXPECT_EQ(best_tier_note("{\"good\": \"x\"}").error(), "tier-notes.json has a best note");
  EXPECT_EQ(best_tier_note("{\"best\": 3}").error(), "tier-notes.json has a best note");
}

TEST(SkillRules, TheSkillReadingNoteIsGivenWordForWord) {
  EXPECT_EQ(
      external_skill_reading(),
      "At each stage, read the foundation files the routing names for it (tovra-creative-direction, the footage-cut "
      "card, taste-critic cut items, fun-subtitles-th/sound-sync when relevant) and the references they point to for "
      "what you build. For your clip's motion project (push_storyboard's motion_project) read its AGENTS.md; before "
      "designing a graphic follow hyperframes/general-video/SKILL.md (\"Establish design before HTML\") and the "
      "hyperframes-creative references it names, and you should open 1-2 matching examples (its examples/, from the "
      "recipe cards) and adapt them to tovra/brand.json; read hyperframes-core, hyperframes-keyframes and "
      "hyperframes-animation/rules-index.md (with the blueprints from its blueprints-index.md whose shape fits) for "
      "the techniques you use.");
}

}  // namespace
}  // namespace tovra::test
