#include "playback_proxy/references.hpp"

#include <nlohmann/json.hpp>

#include "json/source.hpp"
#include "playback_proxy/proxy_files.hpp"
#include "text/utf8.hpp"

namespace tovra::playback_proxy {
namespace {

void cite(std::set<std::string>& keys, const std::filesystem::path& footage, const std::optional<std::string>& rel,
          const std::optional<std::string>& hash) {
  if (hash && !text::is_blank(*hash)) keys.insert(key_for(*hash, std::filesystem::path()));
  if (rel && !text::is_blank(*rel)) keys.insert(key_for(std::nullopt, footage / *rel));
}

std::optional<std::string> string_member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<std::set<std::string>> referenced_keys(db::Connection& conn, const std::filesystem::path& footage) {
  std::set<std::string> keys;
  auto scenes = TRY(conn.prepare(
      "SELECT footage_relpath, (SELECT source_hash FROM scene_source_evidence WHERE scene_id = storyboard_scenes.id) "
      "FROM storyboard_scenes"));
  while (TRY(scenes.step())) cite(keys, footage, scenes.opt_text(0), scenes.opt_text(1));

  // The parking table appears with the timeline-edit feature; without it there is nothing parked.
  auto parking = conn.prepare("SELECT row_json, evidence_json FROM storyboard_scene_parking");
  if (!parking) return keys;
  std::vector<std::pair<std::string, std::optional<std::string>>> rows;
  while (TRY(parking->step())) {
    if (parking->is_null(0)) return fail(AppError::db("Invalid column type Null at index: 0, name: row_json"));
    rows.emplace_back(parking->text(0), parking->opt_text(1));
  }
  for (const auto& [row_json, evidence_json] : rows) {
    // Text that does not read as JSON cites nothing.
    const auto row = json::parse(row_json).value_or(nlohmann::json());
    const auto evidence = evidence_json ? json::parse(*evidence_json).value_or(nlohmann::json()) : nlohmann::json();
    cite(keys, footage, string_member(row, "footage_relpath"), string_member(evidence, "source_hash"));
  }
  return keys;
}

}  // namespace tovra::playback_proxy
