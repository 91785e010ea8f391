#include "binaries/child_cwd.hpp"

#include <cstdint>

#include "ids.hpp"
#include "text/utf8.hpp"

namespace tovra::binaries {
namespace {

size_t utf16_units(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += (c >= 0xF0) ? 2 : 1;      // outside the basic plane: a surrogate pair
  }
  return units;
}

}  // namespace

ChildCwd::~ChildCwd() {
  if (temporary_) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

bool cwd_fits(const std::filesystem::path& folder, bool limit_length) {
  if (!limit_length) return true;
  std::string t = text::to_valid_utf8(folder.string());
  if (t.starts_with("\\\\?\\UNC\\")) {
    t = "\\\\" + t.substr(8);
  } else if (t.starts_with("\\\\?\\")) {
    t = t.substr(4);
  }
  return utf16_units(t) < 240;
}

Result<ChildCwd> child_cwd_on(const std::filesystem::path& folder, bool limit_length) {
  if (cwd_fits(folder, limit_length)) return ChildCwd(folder, false);
  std::string hex = ids::uuid_v4();
  std::erase(hex, '-');
  auto dir = std::filesystem::temp_directory_path() / "tovra-cwd" / hex.substr(0, 12);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(AppError::io(ec));
  return ChildCwd(dir, true);
}

}  // namespace tovra::binaries
