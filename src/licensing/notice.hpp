// The open-source notice: which ffmpeg the application uses, under which
// licence (as that ffmpeg itself reports it), which version, and where the
// licence texts lie.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovra::licensing {

inline constexpr const char* kLicensesFolder = "LICENSES";
inline constexpr const char* kGplText = "GPL-3.0.txt";
inline constexpr const char* kBuildInfo = "BUILD-INFO-linux-x64.txt";
// Reported when no ffmpeg was found or it does not tell its licence.
inline constexpr const char* kUnknownLicense = "unknown";

struct OpenSourceNotice {
  std::optional<std::string> licenses_dir;
  std::string ffmpeg_license;
  std::optional<std::string> ffmpeg_version;
  std::optional<std::string> ffmpeg_path;
  std::optional<std::string> build_info_file;
  nlohmann::ordered_json to_json() const;
};

std::optional<std::filesystem::path> resolve_licenses_dir(const std::optional<std::filesystem::path>& resource_dir,
                                                          const std::filesystem::path& fallback);
std::optional<std::string> ffmpeg_version_from_build_info(const std::string& text);
// "ffmpeg -L" text -> an SPDX identifier such as "GPL-2.0-or-later"; nullopt when unrecognised.
std::optional<std::string> license_from_ffmpeg_text(const std::string& text);
// Runs "<ffmpeg> -hide_banner -L" once per path.
std::string license_of(const std::filesystem::path& ffmpeg);

OpenSourceNotice gather(const std::optional<std::filesystem::path>& resource_dir,
                        const std::optional<std::filesystem::path>& ffmpeg_path);

}  // namespace tovra::licensing
