// The file form of a key slot: "<slot>.txt" in the owner-only folder
// "secrets" of the application data folder, holding exactly the text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::account {

class FileStore {
 public:
  FileStore(std::filesystem::path folder, std::string slot) : folder_(std::move(folder)), slot_(std::move(slot)) {}

  std::filesystem::path path() const { return folder_ / (slot_ + ".txt"); }
  // The text with white space trimmed; nothing when missing, unreadable, not
  // UTF-8 or blank.
  std::optional<std::string> get() const;
  // Writes a complete 0600 file beside the slot and renames it over the slot,
  // so a crash leaves the old or the new key, and an older, wider file never
  // holds the new key. The folder is made 0700.
  Result<void> set(std::string_view value) const;
  // The same, with a step run after the new file is flushed and before it
  // takes the slot's place; false from it stops there (an interrupted write).
  Result<void> set_with(std::string_view value, const std::function<bool()>& before_rename) const;
  void clear() const;

 private:
  std::filesystem::path folder_;
  std::string slot_;
};

}  // namespace tovra::account
