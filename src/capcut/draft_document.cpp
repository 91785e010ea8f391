#include "capcut/draft_document.hpp"

namespace tovra::capcut {

std::filesystem::path draft_document(const std::filesystem::path& folder) {
  std::error_code ec;
  auto info = folder / "draft_info.json";
  if (std::filesystem::exists(info, ec)) return info;
  return folder / "draft_content.json";
}

}  // namespace tovra::capcut
