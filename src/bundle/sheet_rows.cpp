#include "bundle/sheet_rows.hpp"

#include <algorithm>

namespace tovra::bundle {

namespace {

constexpr std::string_view kPicturesOnly = "อ่านเสียงในไฟล์นี้ไม่ได้ ใช้ได้แค่ภาพ เหมือนคลิปไม่มีเสียง";

std::string normalised(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

const SheetSource* evidence_for(const SheetIndex& index, const std::string& path) {
  if (path.empty()) return nullptr;
  for (const auto& a : index.assets) {
    if (!a.source_path.empty() && normalised(a.source_path) == path) return &a;
  }
  return nullptr;
}

std::string state_of(const SheetItemB& item, const ProjectStateB& proj, const SheetSource* evidence,
                     const std::string& path, const std::vector<std::string>& skipped_paths) {
  auto ex = proj.excluded.find(item.id);
  if (ex != proj.excluded.end() && ex->second) return "excluded";
  if (evidence) return sound_unreadable(*evidence) ? "pictures_only" : "";
  for (const auto& s : skipped_paths) {
    if (normalised(s) == path) return "skipped";
  }
  return "no_evidence";
}

std::string flags_of(const SheetSource* evidence, const SheetIndex& index, const SheetTagLookups& tags) {
  if (!evidence || evidence->kind != "video" || !tags.flagged_moments) return "";
  const auto& audio_only = index.audio_only_paths;
  if (std::find(audio_only.begin(), audio_only.end(), evidence->source_path) != audio_only.end()) return "";
  std::int64_t price = 0, brand = 0;
  for (const auto& moment : tags.flagged_moments(*evidence)) {
    if (!moment.is_object()) continue;
    auto flag = moment.find("flag");
    if (flag == moment.end() || !flag->is_string()) continue;
    if (*flag == "price") ++price;
    else if (*flag == "other_brand") ++brand;
  }
  std::string out;
  if (price > 0) out = "p" + std::to_string(price);
  if (brand > 0) out += (out.empty() ? "b" : " b") + std::to_string(brand);
  return out;
}

json::Value duplicate_of(const SheetSource* evidence, const SheetTagLookups& tags,
                         const std::vector<std::string>& paths) {
  if (!evidence || !tags.likely_duplicate_of) return nullptr;
  auto dup = tags.likely_duplicate_of(evidence->source_hash);
  if (!dup) return nullptr;
  std::string path = normalised(*dup);
  auto at = std::find(paths.begin(), paths.end(), path);
  if (at != paths.end()) return static_cast<std::int64_t>(at - paths.begin());
  return path;
}

}  // namespace

bool sound_unreadable(const SheetSource& source) {
  return source.speech_state == "no_audio" && source.speech_error && source.speech_error->starts_with(kPicturesOnly);
}

std::vector<std::string> sheet_paths(const std::vector<SheetItemB>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.relative_path ? normalised(*item.relative_path) : "");
  return out;
}

std::vector<std::pair<json::Value, std::string>> sheet_footage_rows(const ProjectBundle& bundle,
                                                                    const SheetIndex& index,
                                                                    const std::vector<std::string>& skipped_paths,
                                                                    const SheetTagLookups& tags,
                                                                    const std::vector<std::string>& paths,
                                                                    std::vector<std::string>& folders) {
  std::vector<std::pair<json::Value, std::string>> out;
  const std::size_t n = std::min(bundle.sheet_items.size(), paths.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SheetItemB& item = bundle.sheet_items[i];
    const std::string& path = paths[i];
    const SheetSource* evidence = evidence_for(index, path);

    std::string folder, file;
    if (!path.empty()) {
      auto cut = path.rfind('/');
      if (cut == std::string::npos) {
        file = path;
      } else {
        folder = path.substr(0, cut);
        file = path.substr(cut + 1);
      }
    } else {
      file = item.source_url.value_or("");
    }
    auto at = std::find(folders.begin(), folders.end(), folder);
    if (at == folders.end()) at = folders.insert(folders.end(), folder);
    const auto dir = static_cast<std::int64_t>(at - folders.begin());

    json::Value row = json::Value::array();
    row.push_back(dir);
    row.push_back(file);
    row.push_back(evidence ? evidence->source_hash : std::string());
    row.push_back(evidence ? json::Value(evidence->duration_ms) : json::Value(nullptr));
    row.push_back(nullptr);
    row.push_back(state_of(item, bundle.proj, evidence, path, skipped_paths));
    row.push_back(flags_of(evidence, index, tags));
    row.push_back(duplicate_of(evidence, tags, paths));

    auto caption = bundle.proj.captions.find(item.id);
    out.emplace_back(std::move(row), caption == bundle.proj.captions.end() ? std::string() : caption->second);
  }
  return out;
}

}  // namespace tovra::bundle
