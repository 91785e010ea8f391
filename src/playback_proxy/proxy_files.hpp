// Where playback proxies live and how they are named: "<footage>/Tovra/proxies/<key>-720.mp4",
// with a ".format-2" marker saying the folder's proxies are of the current format.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovra::playback_proxy {

inline constexpr int kFormatVersion = 2;

// From the content hash when usable (16+ ASCII letters/digits), else "p" and
// 31 hex digits of SHA-256 over the canonical path and the file's size|mtime.
std::string key_for(const std::optional<std::string>& source_hash, const std::filesystem::path& source);
std::filesystem::path proxy_folder(const std::filesystem::path& footage);
std::filesystem::path path_for(const std::filesystem::path& footage, const std::string& key);
// The key of a proxy file name, or nullopt for every other name.
std::optional<std::string> tovra_key(const std::string& file_name);

// Removes proxies of an older format once and writes the marker. Never fails.
void check_format(const std::filesystem::path& footage);
std::optional<std::filesystem::path> ready(const std::filesystem::path& footage, const std::string& key);
// Removes proxies no key cites that are more than 600 s old; returns their names.
std::vector<std::string> sweep_unreferenced(const std::filesystem::path& footage, const std::set<std::string>& keep);

}  // namespace tovra::playback_proxy
