#include "mcp/pending_shared.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "db/project_open.hpp"
#include "json/write.hpp"

namespace tovra::mcp {

const project_control::PrepareHost* prepare_host(const McpState&) { return nullptr; }
video_runtime::Folders runtime_folders(const McpState&) { return {}; }

json::Value success_result(std::string_view tool, json::Value value) {
  std::vector<json::Value> images;
  if (value.is_object()) {
    for (const char* key : {"_reply_image_jpeg", "_reply_image2_jpeg"}) {
      auto it = value.find(key);
      if (it == value.end()) continue;
      images.push_back(*it);
      value.erase(it);
    }
  }
  json::Value content = json::Value::array();
  content.push_back({{"text", reply_order::text_for(tool, value)}, {"type", "text"}});
  for (auto& image : images)
    if (image.is_string()) content.push_back({{"data", image}, {"mimeType", "image/jpeg"}, {"type", "image"}});
  json::Value out = {{"content", std::move(content)}, {"isError", false}};
  if (value.is_object() && tool != "get_project_state" && tool != "get_job") out["structuredContent"] = std::move(value);
  return out;
}

json::Value error_result(std::string_view text) {
  json::Value content = json::Value::array();
  content.push_back({{"text", std::string(text)}, {"type", "text"}});
  return {{"content", std::move(content)}, {"isError", true}};
}

std::optional<int64_t> current_revision(db::Connection& project, std::string_view project_id) {
  auto r = project.query_optional("SELECT revision FROM projects WHERE id=?1",
                                  [](db::Statement& s) { return s.int64(0); }, std::string(project_id));
  if (!r || !*r) return std::nullopt;
  return **r;
}

AppError missing_revision_for(const McpState& state, const std::optional<std::string>& project_id,
                              std::string_view suffix) {
  if (project_id) {
    if (auto conn = project_conn(state, *project_id)) {
      if (auto c = current_revision(*conn, *project_id)) {
        const std::string rev = std::to_string(*c);
        return AppError::invalid("expected_revision is required" + std::string(suffix) + "; current revision " + rev +
                                 ": pass expected_revision " + rev);
      }
    }
  }
  return AppError::invalid("expected_revision is required" + std::string(suffix) +
                           "; read the current revision with get_project_state(project_id, view=revision)");
}

Result<db::Connection> project_conn(const McpState& state, std::string_view project_id) {
  auto path = TRY(state.control->read([&](db::Connection& c) {
    return c.query_optional("SELECT project_db_path FROM project_registry WHERE project_id = ?1",
                            [](db::Statement& s) { return s.text(0); }, std::string(project_id));
  }));
  if (!path) return fail(AppError::not_found("project " + std::string(project_id)));
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec) || ec)
    return fail(AppError::invalid("project database missing at " + *path + "; the footage folder may have moved"));
  return db::open_project(*path);
}

std::string missing_arg(std::string_view name) {
  std::string out = "missing '" + std::string(name) + "'";
  if (name == "project_id") out += " (create_project or list_projects returns it)";
  return out;
}

bool writes_content(std::string_view tool) {
  return tool.starts_with("push_") || tool == "set_scene_camera" || tool == "set_scene_graphic" ||
         tool == "set_scene_masks";
}

namespace reply_order {
std::string text_for(std::string_view, const json::Value& value) { return json::compact(value); }
}  // namespace reply_order

}  // namespace tovra::mcp
