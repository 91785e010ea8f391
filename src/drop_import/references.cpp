#include "drop_import/references.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "drop_import/file_text.hpp"
#include "drop_import/place.hpp"
#include "json/source.hpp"
#include "path/contain.hpp"

namespace tovra::drop_import {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoProjectFolder = "ไม่พบโฟลเดอร์โปรเจกต์";
constexpr const char* kGone = "ไม่พบไฟล์แล้ว";
constexpr const char* kNotOurCopy = "ไม่ใช่ไฟล์ที่ Tovra คัดลอกไว้ในโฟลเดอร์โปรเจกต์";
constexpr const char* kAlreadyFootage =
    "คลิปนี้ถูกอ่านเป็นฟุตเทจไปแล้ว ใช้เป็นคลิปต้นแบบไม่ได้ (ลากไฟล์ต้นฉบับมาใหม่แล้วกดปุ่มก่อนส่งข้อความ)";

// Stem before the last dot and the rest from it: "a.tar.gz" -> ("a.tar", ".gz"),
// ".env" -> ("", ".env"), "notes" -> ("notes", "").
std::pair<std::string, std::string> split_at_last_dot(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// The fields of the analysis index that tell footage apart; a file that does
// not read as an index gives none, as a missing one does.
std::vector<std::string> indexed_paths(const fs::path& canonical_footage) {
  std::ifstream in(canonical_footage / "Tovra" / "analysis" / "index.json", std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json index = json::parse(text).value_or(nlohmann::json());
  if (!index.is_object()) return {};
  std::vector<std::string> out;
  if (auto assets = index.find("assets"); assets != index.end() && !assets->is_null()) {
    if (!assets->is_array()) return {};
    for (const auto& asset : *assets) {
      auto source = asset.is_object() ? asset.find("sourcePath") : asset.end();
      if (!asset.is_object() || source == asset.end() || !source->is_string()) return {};
      out.push_back(source->get<std::string>());
    }
  }
  if (auto paths = index.find("sourcePaths"); paths != index.end() && !paths->is_null()) {
    if (!paths->is_array()) return {};
    for (const auto& p : *paths) {
      if (!p.is_string()) return {};
      out.push_back(p.get<std::string>());
    }
  }
  return out;
}

std::optional<CopiedFile> move_one(const fs::path& file, const fs::path& refs, std::string& reason) {
  std::error_code ec;
  fs::create_directories(refs, ec);
  if (ec) {
    reason = "สร้างโฟลเดอร์ไม่ได้ (" + os_error_text(ec.value()) + ")";
    return std::nullopt;
  }
  const std::string name = file_name(file) ? file_name(file)->native() : std::string();
  const auto [stem, ext] = split_at_last_dot(name);
  for (int n = 1; n <= kMaxNameAttempts; ++n) {
    fs::path dest = refs / (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    if (something_at(dest)) continue;
    testing::run_before_place_hook(dest);
    int err = place_no_replace(file, dest);
    // A name taken between the look and the move: the next number is free.
    if (err == EEXIST) continue;
    if (err != 0) {
      reason = "ย้ายไม่ได้ (" + os_error_text(err) + ")";
      return std::nullopt;
    }
    return CopiedFile{lossy(file), lossy(dest)};
  }
  reason = "ย้ายไม่ได้ (no free name in " + lossy(refs) + ")";
  return std::nullopt;
}

}  // namespace

std::set<fs::path> footage_set(const fs::path& canonical_footage) {
  std::set<fs::path> out;
  for (const auto& text : indexed_paths(canonical_footage)) {
    fs::path p(text);
    if (auto c = path::canonicalize(p.is_absolute() ? p : canonical_footage / p)) out.insert(std::move(*c));
  }
  return out;
}

ReferenceMove move_to_references(const std::string& footage_folder, const std::vector<std::string>& dropped) {
  ReferenceMove result;
  const auto canonical_footage = path::canonicalize(footage_folder);
  if (!canonical_footage || footage_folder.empty()) {
    for (const auto& d : dropped) result.refused.push_back({d, kNoProjectFolder});
    return result;
  }
  const fs::path& footage = *canonical_footage;
  const fs::path refs = footage / "Tovra" / "references";
  const auto known = footage_set(footage);

  for (const auto& d : dropped) {
    const auto canonical_file = path::canonicalize(d);
    if (!canonical_file || d.empty()) {
      result.refused.push_back({d, kGone});
      continue;
    }
    const fs::path& file = *canonical_file;
    struct stat st {};
    // Both paths are canonical, every link resolved: the folder compared is the real one.
    if (!path::is_directly_within(file, footage) || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      result.refused.push_back({d, kNotOurCopy});
      continue;
    }
    if (known.contains(file)) {
      result.refused.push_back({d, kAlreadyFootage});
      continue;
    }
    std::string reason;
    if (auto moved = move_one(file, refs, reason)) result.moved.push_back(std::move(*moved));
    else result.refused.push_back({d, reason});
  }
  return result;
}

}  // namespace tovra::drop_import
