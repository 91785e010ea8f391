#include "profile/profile.hpp"

#include "env.hpp"

namespace tovra::profile {

std::string profile_name() { return kBundleId; }

std::filesystem::path user_data_root() {
  if (auto xdg = env::get("XDG_DATA_HOME")) {
    std::filesystem::path p(*xdg);
    if (p.is_absolute()) return p;
  }
  // A relative home would put the data wherever the program happens to start.
  if (auto home = env::get("HOME")) {
    std::filesystem::path p(*home);
    if (p.is_absolute()) return p / ".local" / "share";
  }
  return {};
}

std::expected<std::filesystem::path, std::string> prepare() {
  auto root = user_data_root();
  if (root.empty()) return std::unexpected(std::string(kUnavailable));
  return root / kBundleId;
}

}  // namespace tovra::profile
