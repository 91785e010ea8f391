// The toolsets: which definitions each caller gets, in which order, with
// which rewrites; and the written text of the schemas given here in full.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent_chat/session.hpp"
#include "app/tool_doors.hpp"
#include "json/write.hpp"
#include "mcp/delegate/delegate.hpp"
#include "mcp/generate_media/switch.hpp"
#include "mcp/motion_schemas/motion_schemas.hpp"
#include "mcp/project_tools/project_tools.hpp"
#include "mcp/toolsets.hpp"

namespace tovra::test {
namespace {

using mcp::dispatch::Place;
using mcp::dispatch::Registry;
using mcp::dispatch::Section;
using nlohmann::json;

json def(const std::string& name, const json& description = "d", const json& properties = json::object()) {
  return {{"name", name}, {"description", description}, {"inputSchema", {{"type", "object"}, {"properties", properties}}}};
}

std::vector<std::string> names(const json& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d["name"]);
  return out;
}

const json& named(const json& list, const std::string& name) {
  for (const auto& d : list)
    if (d["name"] == name) return d;
  static const json none;
  ADD_FAILURE() << "no definition " << name;
  return none;
}

// Fake sources, added out of order: the registry orders them by their places.
struct FakeSources {
  Registry r;
  bool music = false;
  FakeSources() {
    r.add_definition({Section::Ordinary, 8, 0}, [] {
      return def("get_source_edit_evidence", "Edit evidence.", {{"transcribe", {{"type", "boolean"}}}});
    });
    r.add_definition({Section::Ordinary, 1, 2}, [] { return def("get_job"); });
    r.add_definition({Section::Ordinary, 1, 0}, [] {
      return def("get_asset_evidence",
                 "Pages. transcript_format=compact (native default) sends phraseCount instead of phrases. End.");
    });
    r.add_definition({Section::Ordinary, 1, 1}, [] { return def("push_cut_review"); });
    r.add_definition({Section::Ordinary, 1, 3}, [] { return def("get_cut_evidence"); });
    r.add_definition({Section::Ordinary, 1, 4}, [] { return def("push_subtitle_review"); });
    r.add_definition({Section::Ordinary, 2, 0}, [] { return def("update_project_setup", 7); });
    r.add_definition({Section::Ordinary, 2, 1}, [] { return def("start_analysis", "Analyse."); });
    r.add_definition({Section::Ordinary, 2, 2}, [] { return def("enqueue_render", "Render."); });
    r.add_definition({Section::Ordinary, 3, 0}, [] {
      return def("export_mp4", "Old words.", {{"document", {{"type", "object"}}}, {"clip_id", {{"type", "string"}}}});
    });
    r.add_definition({Section::Ordinary, 9, 0}, [] {
      return def("review_storyboard_edit",
                 "Review. Required before push_storyboard with footage/mixed scenes. Inspect every page of the final "
                 "ordered cuts; after a cut/order change call again and read pagesToRead only.");
    });
    r.add_definition({Section::Chat, 6, 1}, [] { return def("write_file"); });
    r.add_definition({Section::Chat, 3, 0}, [] { return def("run_command"); });
    r.add_definition({Section::Chat, 6, 0}, [] { return def("read_file"); });
    r.add_definition({Section::Chat, 9, 0}, [] { return def("save_note"); });
    r.add_definition({Section::Chat, 9, 1}, [] { return def("list_notes"); });
    r.add_definition({Section::Chat, 7, 0}, [] { return def("design_storyboard_graphics"); });
    r.add_definition({Section::Chat, 10, 0}, [] { return def("generate_image", "in-app"); });
    r.add_definition({Section::Chat, 11, 0}, [] { return def("generate_music"); }, [this] { return music; });
    r.add_definition({Section::ExternalImage, 0, 0}, [] { return def("generate_image", "outside"); });
    r.add_definition({Section::LastTool, 0, 0}, [] { return def("look_pack"); });
    r.add_definition({Section::MotionHelper, 0, 0}, [] { return def("submit_motion_candidate"); });
  }
};

TEST(McpToolsets, OrdinaryKeepsSourceOrderWithTheEditRuleAndExportWording) {
  FakeSources f;
  json list = mcp::toolsets::ordinary(f.r);
  EXPECT_EQ(names(list), (std::vector<std::string>{"get_asset_evidence", "push_cut_review", "get_job",
                                                   "get_cut_evidence", "push_subtitle_review", "update_project_setup",
                                                   "start_analysis", "enqueue_render", "export_mp4",
                                                   "get_source_edit_evidence", "review_storyboard_edit"}));
  const std::string rule = " Edit rule: clean complete takes, verbatim captions (read_tovra_skill rules/take-selection).";
  EXPECT_EQ(named(list, "get_source_edit_evidence")["description"], "Edit evidence." + rule);
  EXPECT_TRUE(named(list, "review_storyboard_edit")["description"].get<std::string>().ends_with(rule));
  const json& exp = named(list, "export_mp4");
  EXPECT_EQ(exp["description"],
            "Export MP4 with the saved subtitle document. To change cues/style or turn burning on, "
            "update_subtitle_document first (after get_subtitle_document) and wait for success; no document payload "
            "here. Poll the returned job_id.");
  EXPECT_EQ(exp["inputSchema"]["properties"], (json{{"clip_id", {{"type", "string"}}}}));
}

TEST(McpToolsets, ChatRewritesAndAppendsInOrderWithLookPackLast) {
  FakeSources f;
  json list = mcp::toolsets::chat(f.r);
  auto n = names(list);
  std::vector<std::string> tail(n.end() - 9, n.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"review_storyboard_edit", "run_command", "read_file", "write_file",
                                            "design_storyboard_graphics", "save_note", "list_notes", "generate_image",
                                            "look_pack"}));
  EXPECT_EQ(std::count(n.begin(), n.end(), "generate_image"), 1);
  EXPECT_EQ(named(list, "generate_image")["description"], "in-app");
  EXPECT_EQ(std::count(n.begin(), n.end(), "generate_music"), 0);
  f.music = true;
  auto with_music = names(mcp::toolsets::chat(f.r));
  EXPECT_EQ(*(std::find(with_music.begin(), with_music.end(), "generate_image") + 1), "generate_music");

  EXPECT_EQ(named(list, "get_source_edit_evidence")["inputSchema"]["properties"]["local_only"],
            (json{{"type", "boolean"},
                  {"description",
                   "transcribe=true uses cloud speech (the user's OpenRouter key or Tovra credits) when set up. true: "
                   "hear it on this computer instead (slower). Only when the user asked for that."}}));
  EXPECT_TRUE(named(list, "review_storyboard_edit")["inputSchema"]["properties"].contains("local_only"));
  EXPECT_EQ(named(list, "review_storyboard_edit")["description"],
            "Review. Optional in this chat: push_storyboard reviews the cuts it changed and returns editReview; call "
            "this only when you want to read pages yourself (e.g. cutPoints before choosing edges), with your run_id. "
            "When you call it, read the pages it lists in pagesToRead (none when reviewerFindings came back). Edit "
            "rule: clean complete takes, verbatim captions (read_tovra_skill rules/take-selection).");
  EXPECT_EQ(named(list, "get_asset_evidence")["description"],
            "Pages. In this chat the default is transcript_format=compact with include_phrases=true (phrases kept, "
            "text once, no frame paths). End.");
  EXPECT_EQ(named(list, "enqueue_render")["inputSchema"]["properties"]["allow_static_graphics"],
            (json{{"type", {"boolean", "string"}}, {"description", "No effect; kept for compatibility."}}));
}

TEST(McpToolsets, OutsideClientsLoseJobToolsAndGetConsentArguments) {
  FakeSources f;
  json list = mcp::toolsets::external(f.r);
  EXPECT_EQ(names(list), (std::vector<std::string>{"get_asset_evidence", "update_project_setup", "start_analysis",
                                                   "enqueue_render", "export_mp4", "get_source_edit_evidence",
                                                   "review_storyboard_edit", "generate_image", "look_pack"}));
  EXPECT_EQ(named(list, "generate_image")["description"], "outside");
  for (const char* tool : {"start_analysis", "update_project_setup"}) {
    const auto& props = named(list, tool)["inputSchema"]["properties"];
    EXPECT_EQ(props["paid_ai"]["enum"], (json{"allow_project", "always", "no"})) << tool;
    EXPECT_EQ(props["paid_ai"]["description"],
              "The user's answer to the paid-AI question (inspect_folder paidAi). Never yours; \"go on\" or \"hurry\" "
              "is not an answer: ask once more.");
    EXPECT_EQ(props["user_said"], (json{{"type", "string"}, {"description", "Their words, or the brief's, with paid_ai."}}));
    EXPECT_EQ(props["paid_ai_payer"]["enum"], (json{"credits", "openrouter"}));
  }
  EXPECT_EQ(named(list, "start_analysis")["description"],
            "Analyse. External clients: needs the user's paid-AI answer (inspect_folder paidAi).");
  // A description that is not text is left as it was by the consent step.
  EXPECT_EQ(named(list, "update_project_setup")["description"], 7);
}

TEST(McpToolsets, SessionsGetTheirKindsToolset) {
  FakeSources f;
  agent_chat::session::AgentSession s;
  s.kind = agent_chat::session::NativeJob{"j1"};
  auto native = names(mcp::toolsets::for_session(f.r, s));
  std::vector<std::string> added(native.end() - 5, native.end());
  EXPECT_EQ(added, (std::vector<std::string>{"design_storyboard_graphics", "run_command", "read_file", "write_file",
                                             "list_notes"}));
  EXPECT_EQ(std::count(native.begin(), native.end(), "save_note"), 0);
  s.kind = agent_chat::session::ChatAgent{};
  EXPECT_EQ(mcp::toolsets::for_session(f.r, s), mcp::toolsets::chat(f.r));
  s.kind = agent_chat::session::MotionHelper{"mj_1"};
  EXPECT_EQ(names(mcp::toolsets::for_session(f.r, s)), std::vector<std::string>{"submit_motion_candidate"});
  s.kind = agent_chat::session::DesignHelper{"gd_1"};
  EXPECT_TRUE(mcp::toolsets::for_session(f.r, s).empty());
  s.kind = agent_chat::session::DelegateHelper{"t", "dg_1", std::nullopt, false};
  auto reader = names(mcp::toolsets::for_session(f.r, s));
  EXPECT_EQ(reader, (std::vector<std::string>{"get_asset_evidence", "get_source_edit_evidence",
                                              "review_storyboard_edit", "read_file", "list_notes"}));
  s.kind = agent_chat::session::DelegateHelper{"t", "dg_1", "run", true};
  auto builder = names(mcp::toolsets::for_session(f.r, s));
  EXPECT_NE(std::find(builder.begin(), builder.end(), "write_file"), builder.end());
  EXPECT_NE(std::find(builder.begin(), builder.end(), "run_command"), builder.end());
}

TEST(McpToolsets, TheApplicationListsOnlyBuiltTools) {
  Registry r;
  app::register_mcp_tools(r);
  EXPECT_EQ(names(mcp::toolsets::ordinary(r)),
            (std::vector<std::string>{"handshake", "list_projects", "get_project", "list_tovra_skills",
                                      "read_tovra_skill", "get_tovra_runtime"}));
  EXPECT_EQ(names(mcp::toolsets::external(r)), names(mcp::toolsets::ordinary(r)));
  EXPECT_EQ(names(mcp::toolsets::chat(r)), names(mcp::toolsets::ordinary(r)));
  // Whatever is listed can be called.
  for (const auto& list : {mcp::toolsets::ordinary(r), mcp::toolsets::chat(r), mcp::toolsets::external(r)})
    for (const auto& name : names(list)) EXPECT_TRUE(r.knows(name)) << name;
}

TEST(McpToolsets, DelegateRuleTable) {
  struct Case {
    const char* tool;
    bool read;
    bool build;
  } cases[] = {{"get_project_state", true, true}, {"list_bgm", true, true},      {"read_file", true, true},
               {"inspect_audio", true, true},      {"find_files", true, true},    {"write_file", false, true},
               {"run_command", false, true},       {"preview_clip_graphic", false, true},
               {"get_job", false, false},          {"get_motion_job", false, false}, {"list_motion_jobs", false, false},
               {"get_cut_evidence", false, false}, {"push_storyboard", false, false}, {"enqueue_render", false, false},
               {"qa_ui", false, false},            {"inspect_motion_candidate", false, false},
               {"open_delegate_session", false, false}, {"design_storyboard_graphics", false, false},
               {"Read_file", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(mcp::delegate::allowed(c.tool, false), c.read) << c.tool;
    EXPECT_EQ(mcp::delegate::allowed(c.tool, true), c.build) << c.tool;
  }
  EXPECT_TRUE(mcp::delegate::child_definitions(json::object(), true).empty());
  EXPECT_NE(mcp::delegate::new_id(), mcp::delegate::new_id());
}

TEST(McpToolsets, MediaGenerationSwitch) {
  json on = {{"enabled", true}};
  json odd = {{"enabled", "yes"}};
  EXPECT_TRUE(mcp::generate_media::enabled_from(std::string(" On "), nullptr));
  EXPECT_FALSE(mcp::generate_media::enabled_from(std::string("OFF"), &on));
  EXPECT_TRUE(mcp::generate_media::enabled_from(std::string("maybe"), &on));
  EXPECT_FALSE(mcp::generate_media::enabled_from(std::nullopt, &odd));
  EXPECT_FALSE(mcp::generate_media::enabled_from(std::nullopt, nullptr));
}

TEST(McpToolsets, WrittenSchemaText) {
  const std::vector<std::pair<std::string, std::string>> golden = {
    {"handshake",
     R"golden({"description":"Confirm the connection and report how many projects the app has.","inputSchema":{"properties":{"agent":{"enum":["claude","codex"]},"client":{"type":"object"},"pairing_id":{"description":"Connection request ID copied from the Tovra connection dialog; omit for ordinary health checks.","type":"string"}},"type":"object"},"name":"handshake"})golden"},
    {"list_projects",
     R"golden({"description":"The user's Tovra projects, newest first (20 unless limit; query: name/folder).","inputSchema":{"properties":{"full":{"type":"boolean"},"limit":{"minimum":1,"type":"integer"},"query":{"type":"string"}},"type":"object"},"name":"list_projects"})golden"},
    {"get_project",
     R"golden({"description":"Get one project's setup plus its clips.","inputSchema":{"properties":{"project_id":{"type":"string"}},"required":["project_id"],"type":"object"},"name":"get_project"})golden"},
    {"get_tovra_runtime",
     R"golden({"description":"Inspect bundled offline Node, HyperFrames, GSAP, Chromium and FFmpeg readiness and execution paths. Read-only.","inputSchema":{"properties":{},"type":"object"},"name":"get_tovra_runtime"})golden"},
    {"get_screen_actions",
     R"golden({"description":"Free: where a screen recording changed (id, kind, box, said); ids go in camera.stops. strip:true = picture","inputSchema":{"properties":{"end_ms":{"type":"integer"},"footage_file":{"type":"string"},"project_id":{"type":"string"},"start_ms":{"type":"integer"},"strip":{"type":"boolean"}},"required":["project_id","footage_file","start_ms","end_ms"],"type":"object"},"name":"get_screen_actions"})golden"},
    {"motion_spec",
     R"golden({"description":"source_kind motion/mixed: the card or overlay to draw; a mixed scene needs a non-empty spec plus verified footage evidence.","properties":{"brand":{"description":"caps line above; omitted = project brand, \"none\" = no line, or channel/owner name","type":"string"},"bullets":{"description":"bullet-list only: up to 4 short lines, in reading order","items":{"type":"string"},"type":"array"},"composition":{"description":"Same fields and authoring rules as preview_composition's composition; preview it there first.","properties":{"animation":{"type":"string"},"css":{"type":"string"},"markup":{"type":"string"}},"required":["markup"],"type":"object"},"composition_path":{"description":"Same as preview_composition's composition_path.","type":"string"},"composition_sha256":{"description":"preview_composition's digest; must still match.","type":"string"},"duration_ms":{"description":"how long the card holds; the spoken line's own length by default","type":"integer"},"headline":{"description":"the big line; the instruction itself on a cta-card","type":"string"},"sub":{"description":"the quieter line under it; not drawn on a bullet-list","type":"string"},"template":{"description":"hook-card: one big line · bullet-list: headline + up to 4 lines · cta-card: one instruction on a colour block · blank: background only","enum":["hook-card","bullet-list","cta-card","custom","blank"]},"tone":{"description":"colour set; the project's brand colours win when it has any","enum":["dark","light","warm"]}},"type":"object"})golden"},
    {"editable_motion",
     R"golden({"additionalProperties":false,"description":"Footage/mixed motion; omit = plain fill. Patch: merged into the saved one (lists replace, null clears). Source = the cut, length = span ÷ speed + holds (derived). x,y,w,h 0..1 of the source frame; times scene ms after speed.","properties":{"bakedFallback":{"additionalProperties":false,"description":"Only for a mixed scene whose motion_spec effect is baked into the picture (CapCut gets it flattened); masks, zooms and highlights need no bakedFallback.","properties":{"effects":{"items":{"minLength":1,"type":"string"},"minItems":1,"type":"array"},"reason":{"minLength":1,"type":"string"},"scope":{"enum":["overlay","scene"]}},"required":["scope","reason","effects"],"type":"object"},"fit":{"enum":["fill","fit"]},"highlights":{"description":"Spotlight {fromMs,toMs,x,y,w,h,dim?,fadeMs?,outline?}; MP4 only","items":{"type":"object"},"type":"array"},"holds":{"items":{"additionalProperties":false,"properties":{"durationMs":{"minimum":1,"type":"integer"},"sourceAtMs":{"minimum":0,"type":"integer"}},"required":["sourceAtMs","durationMs"],"type":"object"},"type":"array"},"keyframes":{"description":"Moved: set_scene_camera keys","items":{"type":"object"},"type":"array"},"masks":{"description":"Moved: set_scene_masks","items":{"type":"object"},"type":"array"},"speed":{"maximum":32,"minimum":0.05,"type":"number"},"transform":{"additionalProperties":false,"properties":{"positionX":{"type":"number"},"positionY":{"type":"number"},"scaleX":{"minimum":0.01,"type":"number"},"scaleY":{"minimum":0.01,"type":"number"}},"required":["scaleX","scaleY","positionX","positionY"],"type":"object"},"videoFilters":{"items":{"additionalProperties":false,"properties":{"amount":{"type":"number"},"degrees":{"type":"number"},"kind":{"enum":["grayscale","blur","brightness","contrast","saturation","hue","sepia","sharpen","vignette"]},"radius":{"type":"number"}},"required":["kind"],"type":"object"},"maxItems":8,"type":"array"},"zooms":{"description":"Moved: set_scene_camera","items":{"type":"object"},"type":"array"}},"type":"object"})golden"},
  };
  const std::vector<json> built = {mcp::project_tools::handshake_definition(),
                                   mcp::project_tools::list_projects_definition(),
                                   mcp::project_tools::get_project_definition(),
                                   mcp::toolsets::get_tovra_runtime_definition(),
                                   mcp::toolsets::get_screen_actions_definition(),
                                   mcp::motion_spec_schema(),
                                   mcp::editable_motion_schema()};
  ASSERT_EQ(built.size(), golden.size());
  for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(tovra::json::compact(built[i]), golden[i].second) << golden[i].first;
  EXPECT_EQ(mcp::toolsets::get_screen_actions_definition()["description"].get<std::string>().size(), 106u);
}

}  // namespace
}  // namespace tovra::test
