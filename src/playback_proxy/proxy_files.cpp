#include "playback_proxy/proxy_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "hash/sha256.hpp"
#include "log.hpp"
#include "text/utf8.hpp"

namespace tovra::playback_proxy {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLogTarget = "tovra::playback_proxy";
const std::string kSuffix = "-720.mp4";

std::string marker_name() { return ".format-" + std::to_string(kFormatVersion); }

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

// Seconds since the entry was modified, or nullopt when its time cannot be read.
std::optional<double> age_seconds(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return std::chrono::duration<double>(std::chrono::system_clock::now() - mtime).count();
}

}  // namespace

std::string key_for(const std::optional<std::string>& source_hash, const fs::path& source) {
  if (source_hash) {
    const std::string_view h = text::trim(*source_hash);
    if (h.size() >= 16 && std::all_of(h.begin(), h.end(), is_alnum)) {
      std::string key(h);
      for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return key;
    }
  }
  std::string stamp;
  struct stat st {};
  if (::stat(source.c_str(), &st) == 0) {
    const int64_t ns = st.st_mtim.tv_sec < 0 ? 0 : int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp = std::to_string(st.st_size) + "|" + std::to_string(ns);
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(source, ec);
  if (ec) canonical = source;
  const std::string digest = hash::sha256_hex(text::to_valid_utf8(canonical.string()) + "|" + stamp);
  return "p" + digest.substr(0, 31);
}

fs::path proxy_folder(const fs::path& footage) { return footage / "Tovra" / "proxies"; }

fs::path path_for(const fs::path& footage, const std::string& key) { return proxy_folder(footage) / (key + kSuffix); }

std::optional<std::string> tovra_key(const std::string& name) {
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  std::string stem = name.substr(0, name.size() - kSuffix.size());
  if (stem.size() < 16) return std::nullopt;
  for (char c : stem) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  return stem;
}

void check_format(const fs::path& footage) {
  const fs::path dir = proxy_folder(footage);
  std::error_code ec;
  if (fs::is_regular_file(dir / marker_name(), ec)) return;
  if (!fs::is_directory(dir, ec)) return;
  std::vector<std::string> removed;
  fs::directory_iterator it(dir, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = text::to_valid_utf8(it->path().filename().string());
      const bool marker = name.starts_with(".format-");
      const bool proxy = tovra_key(name).has_value();
      if (!marker && !proxy) continue;
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
      std::error_code rm_ec;
      if (fs::remove(it->path(), rm_ec) && proxy) removed.push_back(name);
    }
  }
  std::ofstream(dir / marker_name(), std::ios::binary | std::ios::trunc);
  if (!removed.empty()) {
    log::info(kLogTarget, "playback proxies of an older format removed from " + dir.string() + " (made again): " +
                              join(removed));
  }
}

std::optional<fs::path> ready(const fs::path& footage, const std::string& key) {
  check_format(footage);
  const fs::path p = path_for(footage, key);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return p;
  return std::nullopt;
}

std::vector<std::string> sweep_unreferenced(const fs::path& footage, const std::set<std::string>& keep) {
  const fs::path dir = proxy_folder(footage);
  std::vector<std::string> removed;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return removed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = text::to_valid_utf8(it->path().filename().string());
    auto key = tovra_key(name);
    if (!key || keep.contains(*key)) continue;
    auto age = age_seconds(it->path());
    if (!age || *age <= 600.0) continue;  // being made or just made
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) removed.push_back(name);
  }
  if (!removed.empty()) {
    log::info(kLogTarget, "playback proxies no clip cites removed from " + dir.string() + ": " + join(removed));
  }
  return removed;
}

}  // namespace tovra::playback_proxy
