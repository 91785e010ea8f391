#include "mcp/initialize_text.hpp"

#include <string>

#include "mcp/skills/rules.hpp"

namespace tovra::mcp {
namespace {

const std::string& text() {
  static const std::string joined = [] {
    const std::string_view paragraphs[] = {
        "STORYBOARD REVIEW (read first): a video request from this chat normally gets a storyboard the user can "
        "see: push_storyboard with run_id, build_storyboard_player(project_id, clip_id, run_id), send the user its "
        "file_url (not show_in_app). After edits push and rebuild (same link). The player never approves or "
        "renders. It is a review surface, never a gate: nothing waits for the user's OK, so go on with voice, "
        "graphics and the render; ask for their OK only when their view is worth waiting for. Skip it when the "
        "user says no storyboard or showing it does not help (confirm_storyboard_skip records it). Native UI "
        "button jobs deliver into Tovra instead. An explicit user request wins. Full rule: list_tovra_skills.",
        "CLIP PROPORTION - ASK FIRST: for every new video request without an unambiguous width:height or pixel "
        "size, ask and wait before analysis, planning or creating a project. Never assume 9:16, infer it from the "
        "platform/source or reuse another job's ratio; custom ratios (4:5, 2.39:1) are fine. Always inspect_folder "
        "first: if it returns paidAi.ask, ask that too, same message; never answer it yourself.",
        "DESIGN FIRST: before graphics, a film import or the first render, use get_recipe_cards (pick a look pack, "
        "view:\"looks\", template) or read hyperframes/general-video/SKILL.md.",
        "BRIEF CHECK: after reading footage, before concepts, compare with the brief (other brands/logos, "
        "watermarks, spoken brand names). Record push_contact_sheet brief_check, tell the user in one line what "
        "differs and continue; stop only if it is clearly not their product.",
        "TAKE SELECTION BY DEFAULT: edit to clean complete takes; remove mistakes, false starts, redundant retakes, "
        "reading/reset pauses and dead air unless the user asks otherwise. Subtitles stay verbatim for the SELECTED "
        "edit. Check candidate windows with get_source_edit_evidence and review_storyboard_edit on the exact final "
        "cuts before push_storyboard.",
        "ZERO-CLICK OWNERSHIP: the user works only in this chat and watches Tovra; never ask them to click anything "
        "in Tovra. Put your run_id (or native job_id) on every push. PROJECT_CONTROL_BUSY: poll and retry. "
        "PROJECT_CONTROL_REVOKED or WORKFLOW_NOT_ACTIVE: start a fresh run and continue.",
        "EFFICIENCY: results are resent every turn; never re-read evidence pages or skill files; prefer text views "
        "(get_project_state view=revision, get_app_view include_image=false); poll get_operation with "
        "wait_ms=10000.",
        // Also a section of the full agent rules: one stored text serves both.
        skills::show_in_app_rule(),
        "TOVRA CORE RULES END. Full rules (read once at the start): list_tovra_skills indexes every Tovra rule by "
        "section; read its readFirst sections with read_tovra_skill rules/<id>.",
    };
    std::string out;
    for (std::string_view p : paragraphs) {
      if (!out.empty()) out += "\n\n";
      out += p;
    }
    return out;
  }();
  return joined;
}

}  // namespace

std::string_view initialize_text() { return text(); }
std::string_view show_in_app_rule() { return skills::show_in_app_rule(); }

}  // namespace tovra::mcp
