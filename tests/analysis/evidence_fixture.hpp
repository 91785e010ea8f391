// A project folder with an analysis folder, records and files to load.
#pragma once

#include <filesystem>
#include <string>

#include "analysis/evidence.hpp"
#include "analysis/index.hpp"
#include "support/temp_dir.hpp"

namespace tovra::analysis::test_support {

inline std::string hash_of(char c) { return std::string(64, c); }

// A complete video record with one frame and one page under its hash folder.
inline Evidence complete_video(const std::string& hash, const std::string& path) {
  Evidence e = new_record(hash, path, "video");
  e.visual_layout_version = kVisualLayoutVersion;
  e.visual_complete = true;
  e.duration_ms = 4000;
  e.speech_state = "speech";
  e.frames = {{"f1", 0, "Tovra/analysis/" + hash + "/frames/f1.jpg"}};
  e.pages = {"Tovra/analysis/" + hash + "/sheet-0001.jpg"};
  e.segments = {{"s1", 0, 900, "สวัสดี", std::nullopt, std::nullopt, std::nullopt},
                {"s3", 3000, 4000, "ครับ", std::nullopt, std::nullopt, std::nullopt}};
  return e;
}

// Creates the frame and page files a record names.
inline void make_files(const std::filesystem::path& project, const Evidence& e) {
  for (const auto& f : e.frames) tovra::test::write_file(project / f.path, "jpg");
  for (const auto& p : e.pages) tovra::test::write_file(project / p, "jpg");
}

inline void write_manifest(const std::filesystem::path& project, const Evidence& e) {
  tovra::test::write_file(evidence_dir(project, e.source_hash, e.kind) / "manifest.json", json::to_pretty(e));
}

inline void write_index(const std::filesystem::path& project, const Index& index) {
  tovra::test::write_file(root(project) / "index.json", json::to_pretty(index));
}

}  // namespace tovra::analysis::test_support
