#include "analysis/kind_change.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace tovra::analysis {

namespace fs = std::filesystem;

bool is_page_name(std::string_view name) {
  if (name.size() != 14 || !name.starts_with("sheet-") || !name.ends_with(".jpg")) return false;
  auto digits = name.substr(6, 4);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// The final name of a stored path, whichever separator it was written with.
std::string final_name(std::string_view stored) {
  auto cut = stored.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? stored : stored.substr(cut + 1));
}

void remove_plain_file(const fs::path& folder, const std::string& name) {
  auto file = folder / name;
  struct stat st {};
  // lstat: a link named like a page is not followed, and not removed either.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

Result<void> drop_visuals_for_kind(const fs::path& evidence_folder, Evidence& record, std::string_view new_kind) {
  auto frames = evidence_folder / "frames";
  std::error_code ec;
  auto st = fs::symlink_status(frames, ec);
  if (!ec && fs::exists(st)) {
    if (fs::is_symlink(st)) fs::remove(frames, ec);  // the link goes, never what it points at
    else fs::remove_all(frames, ec);
    if (ec) return fail(AppError::io(ec, "remove " + frames.string()));
  }
  for (const auto& page : record.pages) {
    auto name = final_name(page);
    if (is_page_name(name)) remove_plain_file(evidence_folder, name);
  }
  if (record.preview_path && final_name(*record.preview_path) == "preview.mp4") {
    remove_plain_file(evidence_folder, "preview.mp4");
  }
  record.kind = std::string(new_kind);
  record.frames.clear();
  record.pages.clear();
  record.preview_path.reset();
  record.visual_complete = false;
  return {};
}

}  // namespace tovra::analysis
