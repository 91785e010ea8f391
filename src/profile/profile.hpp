// The application's profile: its bundle identifier and the per-user data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tovra::profile {

// The bundle identifier: the profile name and the name of the data folder.
inline constexpr const char* kBundleId = "app.tovra.desktop";
inline constexpr const char* kUnavailable = "TOVRA_PROFILE_UNAVAILABLE: user data directory unavailable";

// The bundle identifier followed by the (empty in this build) profile suffix.
std::string profile_name();

// The per-user data root: $XDG_DATA_HOME when absolute, else $HOME/.local/share;
// empty when neither gives an absolute folder.
std::filesystem::path user_data_root();

// The application data folder (the data root joined with the bundle identifier), or
// kUnavailable. Creates nothing: the folder comes into being with the control database.
std::expected<std::filesystem::path, std::string> prepare();

}  // namespace tovra::profile
