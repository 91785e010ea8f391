#include "mcp/project_tools/project_tools.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "db/clips.hpp"
#include "db/look_pin.hpp"
#include "db/pairings.hpp"
#include "db/projects.hpp"
#include "db/registry.hpp"
#include "models/clip.hpp"
#include "models/project.hpp"
#include "models/project_summary.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::project_tools {
namespace {

std::optional<std::string> string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

int64_t activity(const models::ProjectSummary& p) { return std::max(p.updated_at_ms, p.last_opened_at_ms.value_or(0)); }

}  // namespace

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

Result<json::Value> handshake(db::ControlDb& control, std::string_view server_version, const json::Value& args) {
  return control.read([&](db::Connection& c) -> Result<json::Value> {
    if (auto pairing = string_arg(args, "pairing_id")) {
      auto agent = string_arg(args, "agent");
      if (!agent) return fail(AppError::invalid("agent required for pairing"));
      TRY(db::connections::confirm(c, *agent, *pairing));
    }
    int64_t count = TRY(c.query_row("SELECT COUNT(*) FROM project_registry", [](db::Statement& s) { return s.int64(0); }));
    return json::Value{{"server_version", std::string(server_version)},
                       {"protocol_version", kProtocolVersion},
                       {"project_count", count}};
  });
}

Result<json::Value> list_projects(db::ControlDb& control, const json::Value& args) {
  auto projects = TRY(control.read([](db::Connection& c) { return db::control::registry_list(c); }));
  std::stable_sort(projects.begin(), projects.end(),
                   [](const auto& a, const auto& b) { return activity(a) > activity(b); });
  if (auto query = string_arg(args, "query")) {
    const std::string q = lower(text::trim(*query));
    if (!q.empty()) {
      std::erase_if(projects, [&](const models::ProjectSummary& p) {
        return lower(p.name).find(q) == std::string::npos && lower(p.footage_folder).find(q) == std::string::npos &&
               lower(p.project_id).find(q) == std::string::npos;
      });
    }
  }
  const size_t total = projects.size();
  size_t limit = 20;
  if (args.is_object()) {
    auto it = args.find("limit");
    if (it != args.end())
      if (auto n = json::as_i64(*it); n && *n > 0) limit = static_cast<size_t>(std::min<int64_t>(*n, 500));
  }
  const bool full = args.is_object() && args.contains("full") && args["full"].is_boolean() && args["full"].get<bool>();
  json::Value list = json::Value::array();
  for (size_t i = 0; i < projects.size() && i < limit; ++i) {
    const auto& p = projects[i];
    if (full) {
      list.push_back(json::Value(models::to_json(p)));
      continue;
    }
    json::Value item = {{"project_id", p.project_id},
                        {"name", p.name},
                        {"footage_folder", p.footage_folder},
                        {"status", p.status},
                        {"updated_at_ms", p.updated_at_ms}};
    if (p.unavailable_reason) item["unavailable_reason"] = *p.unavailable_reason;
    list.push_back(std::move(item));
  }
  json::Value reply = {{"total", total}};
  if (list.size() < total)
    reply["more"] = std::to_string(list.size()) + " of " + std::to_string(total) +
                    " shown, newest first; pass limit or query (name/folder) to see others";
  reply["projects"] = std::move(list);
  return reply;
}

Result<json::Value> get_project(const ProjectOpener& open, const json::Value& args) {
  auto project_id = string_arg(args, "project_id");
  if (!project_id) return fail(AppError::invalid("missing 'project_id' (create_project or list_projects returns it)"));
  auto conn = TRY(open(*project_id));
  auto project = TRY(db::project::get_project(conn, *project_id));
  auto clips = TRY(db::project::list_clips(conn, *project_id));
  json::Value out_clips = json::Value::array();
  for (const auto& clip : clips) {
    json::Value c = json::Value(models::to_json(clip));
    std::string id = c.contains("id") && c["id"].is_string() ? c["id"].get<std::string>() : std::string();
    if (auto setup = db::project::effective_clip_setup(conn, id)) {
      c["aspect"] = setup->aspect_ratio;
      c["audio_source"] = setup->audio_source;
    }
    out_clips.push_back(std::move(c));
  }
  return json::Value{{"project", json::Value(models::to_json(project))}, {"clips", std::move(out_clips)}};
}

json::Value handshake_definition() {
  return {{"name", "handshake"},
          {"description", "Confirm the connection and report how many projects the app has."},
          {"inputSchema",
           {{"type", "object"},
            {"properties",
             {{"client", {{"type", "object"}}},
              {"agent", {{"enum", {"claude", "codex"}}}},
              {"pairing_id",
               {{"type", "string"},
                {"description",
                 "Connection request ID copied from the Tovra connection dialog; omit for ordinary health "
                 "checks."}}}}}}}};
}

json::Value list_projects_definition() {
  return {{"name", "list_projects"},
          {"description", "The user's Tovra projects, newest first (20 unless limit; query: name/folder)."},
          {"inputSchema",
           {{"type", "object"},
            {"properties",
             {{"limit", {{"type", "integer"}, {"minimum", 1}}},
              {"query", {{"type", "string"}}},
              {"full", {{"type", "boolean"}}}}}}}};
}

json::Value get_project_definition() {
  return {{"name", "get_project"},
          {"description", "Get one project's setup plus its clips."},
          {"inputSchema",
           {{"type", "object"},
            {"required", {"project_id"}},
            {"properties", {{"project_id", {{"type", "string"}}}}}}}};
}

}  // namespace tovra::mcp::project_tools
