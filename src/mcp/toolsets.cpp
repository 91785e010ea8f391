#include "mcp/toolsets.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/delegate/delegate.hpp"
#include "mcp/recut/recut.hpp"

namespace tovra::mcp::toolsets {
namespace {

using dispatch::Section;

bool named(const json::Value& def, std::string_view name) {
  if (!def.is_object()) return false;
  auto it = def.find("name");
  return it != def.end() && it->is_string() && it->get_ref<const std::string&>() == name;
}

// The definition's description, or empty text when it is not a string.
std::string description_text(const json::Value& def) {
  auto it = def.find("description");
  return it != def.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json::Value* properties_of(json::Value& def) {
  auto schema = def.find("inputSchema");
  if (schema == def.end() || !schema->is_object()) return nullptr;
  auto props = schema->find("properties");
  if (props == schema->end() || !props->is_object()) return nullptr;
  return &*props;
}

json::Value* first_named(json::Value& list, std::string_view name) {
  for (auto& def : list)
    if (named(def, name)) return &def;
  return nullptr;
}

void replace_first(json::Value& def, std::string_view from, std::string_view to) {
  auto it = def.find("description");
  if (it == def.end() || !it->is_string()) return;
  auto text = it->get<std::string>();
  auto at = text.find(from);
  if (at == std::string::npos) return;
  text.replace(at, from.size(), to);
  *it = text;
}

void append(json::Value& list, const json::Value& more) {
  for (const auto& def : more) list.push_back(def);
}

}  // namespace

json::Value get_tovra_runtime_definition() {
  return {{"name", "get_tovra_runtime"},
          {"description",
           "Inspect bundled offline Node, HyperFrames, GSAP, Chromium and FFmpeg readiness and execution paths. "
           "Read-only."},
          {"inputSchema", {{"type", "object"}, {"properties", json::Value::object()}}}};
}

json::Value get_screen_actions_definition() {
  return {{"name", "get_screen_actions"},
          {"description",
           "Free: where a screen recording changed (id, kind, box, said); ids go in camera.stops. strip:true = "
           "picture"},
          {"inputSchema",
           {{"type", "object"},
            {"required", {"project_id", "footage_file", "start_ms", "end_ms"}},
            {"properties",
             {{"project_id", {{"type", "string"}}},
              {"footage_file", {{"type", "string"}}},
              {"start_ms", {{"type", "integer"}}},
              {"end_ms", {{"type", "integer"}}},
              {"strip", {{"type", "boolean"}}}}}}}};
}

void add_edit_rule(json::Value& list) {
  for (auto& def : list) {
    if (!named(def, "review_storyboard_edit") && !named(def, "get_source_edit_evidence")) continue;
    def["description"] = description_text(def) +
                         " Edit rule: clean complete takes, verbatim captions (read_tovra_skill rules/take-selection).";
  }
}

void export_wording(json::Value& list) {
  json::Value* def = first_named(list, "export_mp4");
  if (!def) return;
  (*def)["description"] =
      "Export MP4 with the saved subtitle document. To change cues/style or turn burning on, update_subtitle_document "
      "first (after get_subtitle_document) and wait for success; no document payload here. Poll the returned job_id.";
  if (auto* props = properties_of(*def)) props->erase("document");
}

void local_hearing(json::Value& list) {
  for (auto& def : list) {
    std::string text;
    if (named(def, "get_source_edit_evidence"))
      text = "transcribe=true uses cloud speech (the user's OpenRouter key or Tovra credits) when set up. true: hear "
             "it on this computer instead (slower).";
    else if (named(def, "review_storyboard_edit"))
      text = "Windows the footage analysis has no word timing for are heard with cloud speech (the user's OpenRouter "
             "key or Tovra credits). true: hear them on this computer instead (slower).";
    else
      continue;
    if (auto* props = properties_of(def))
      (*props)["local_only"] = {{"type", "boolean"}, {"description", text + " Only when the user asked for that."}};
  }
}

void edit_review_wording(json::Value& list) {
  json::Value* def = first_named(list, "review_storyboard_edit");
  if (!def) return;
  replace_first(*def, "Required before push_storyboard with footage/mixed scenes.",
                "Optional in this chat: push_storyboard reviews the cuts it changed and returns editReview; call this "
                "only when you want to read pages yourself (e.g. cutPoints before choosing edges), with your run_id.");
  replace_first(*def,
                "Inspect every page of the final ordered cuts; after a cut/order change call again and read pagesToRead "
                "only.",
                "When you call it, read the pages it lists in pagesToRead (none when reviewerFindings came back).");
}

void evidence_wording(json::Value& list) {
  json::Value* def = first_named(list, "get_asset_evidence");
  if (!def) return;
  replace_first(*def, "transcript_format=compact (native default) sends phraseCount instead of phrases.",
                "In this chat the default is transcript_format=compact with include_phrases=true (phrases kept, text "
                "once, no frame paths).");
}

void render_compatibility(json::Value& list) {
  json::Value* def = first_named(list, "enqueue_render");
  if (!def) return;
  if (auto* props = properties_of(*def))
    (*props)["allow_static_graphics"] = {{"type", {"boolean", "string"}},
                                         {"description", "No effect; kept for compatibility."}};
}

void drop_job_tools(json::Value& list) {
  json::Value kept = json::Value::array();
  for (auto& def : list) {
    if (named(def, "get_job") || named(def, "push_cut_review") || named(def, "get_cut_evidence") ||
        named(def, "push_subtitle_review"))
      continue;
    kept.push_back(std::move(def));
  }
  list = std::move(kept);
}

void paid_ai_consent(json::Value& list) {
  for (auto& def : list) {
    bool analysis = named(def, "start_analysis");
    if (!analysis && !named(def, "update_project_setup")) continue;
    auto* props = properties_of(def);
    if (!props) continue;
    (*props)["paid_ai"] = {{"enum", {"allow_project", "always", "no"}},
                           {"description",
                            "The user's answer to the paid-AI question (inspect_folder paidAi). Never yours; \"go on\" "
                            "or \"hurry\" is not an answer: ask once more."}};
    (*props)["user_said"] = {{"type", "string"}, {"description", "Their words, or the brief's, with paid_ai."}};
    (*props)["paid_ai_payer"] = {
        {"enum", {"credits", "openrouter"}},
        {"description", "Who pays for this project, only when the user named it (with paid_ai + user_said)."}};
    if (analysis)
      def["description"] =
          description_text(def) + " External clients: needs the user's paid-AI answer (inspect_folder paidAi).";
  }
}

json::Value ordinary(const dispatch::Registry& registry) {
  json::Value list = registry.definitions(Section::Ordinary);
  add_edit_rule(list);
  export_wording(list);
  return list;
}

json::Value chat(const dispatch::Registry& registry) {
  json::Value list = ordinary(registry);
  local_hearing(list);
  edit_review_wording(list);
  evidence_wording(list);
  render_compatibility(list);
  append(list, registry.definitions(Section::Chat));
  recut::advertise(list);
  append(list, registry.definitions(Section::LastTool));
  return list;
}

json::Value external(const dispatch::Registry& registry) {
  json::Value list = ordinary(registry);
  drop_job_tools(list);
  append(list, registry.definitions(Section::ExternalImage));
  paid_ai_consent(list);
  append(list, registry.definitions(Section::LastTool));
  return list;
}

json::Value native_job(const dispatch::Registry& registry) {
  json::Value list = ordinary(registry);
  const json::Value extras = registry.definitions(Section::Chat);
  constexpr std::array kAdded = {"design_storyboard_graphics", "run_command", "inspect_audio", "command_status",
                                 "stop_command",   "read_file",   "write_file", "edit_file",
                                 "find_files",     "list_notes"};
  for (const char* name : kAdded)
    for (const auto& def : extras)
      if (named(def, name)) {
        list.push_back(def);
        break;
      }
  if (recut::enabled()) recut::advertise(list);
  return list;
}

json::Value for_session(const dispatch::Registry& registry, const agent_chat::session::AgentSession& session) {
  using namespace agent_chat::session;
  return std::visit(
      [&](const auto& kind) -> json::Value {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ChatAgent>) return chat(registry);
        else if constexpr (std::is_same_v<K, NativeJob>) return native_job(registry);
        else if constexpr (std::is_same_v<K, MotionHelper>) return registry.definitions(Section::MotionHelper);
        else if constexpr (std::is_same_v<K, DesignHelper>) return registry.definitions(Section::DesignHelper);
        else return delegate::child_definitions(chat(registry), kind.build);
      },
      session.kind);
}

}  // namespace tovra::mcp::toolsets
