// Every paid reply of a window, kept per folder in "stt-cache.json" and keyed
// by what was sent, so no window is paid twice. All users of one file in the
// process share one object, so concurrent runs never overwrite each other.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "stt/records.hpp"

namespace tovra::stt {

class Cache {
 public:
  static std::shared_ptr<Cache> open(const std::filesystem::path& folder);

  std::optional<Reply> get(const std::string& key) const;
  void put(const std::string& key, const Reply& reply);
  const std::filesystem::path& path() const { return path_; }

  Cache(std::filesystem::path path, std::map<std::string, Reply> entries)
      : path_(std::move(path)), entries_(std::move(entries)) {}

 private:
  std::filesystem::path path_;
  mutable std::mutex mu_;
  std::map<std::string, Reply> entries_;
};

// Hex SHA-256 of the audio sent, "|", the model, "|", the language or "auto".
std::string cache_key(std::string_view audio, std::string_view model, const std::optional<std::string>& language);

}  // namespace tovra::stt
