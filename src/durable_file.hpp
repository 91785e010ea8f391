// Files that others read back are never written in place: they are written
// beside their destination under a temporary name, flushed to the device and
// moved into place with one rename, so a reader sees either the old or the new
// complete file. Outputs whose destination may be held by the user (an export
// the user cannot let us replace) are published under the next free
// "-vN" name instead. Errors carry the operating system's error unchanged.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace tovra::durable_file {

namespace fs = std::filesystem;

// Replaces the destination's whole content atomically.
Result<void> write(const fs::path& dest, std::string_view bytes);
// Renames a finished file over its destination and flushes the folder.
Result<void> replace(const fs::path& from, const fs::path& to);
// Places a copy of `source` at `dest` atomically, replacing what is there.
Result<void> copy(const fs::path& source, const fs::path& dest);
// Makes `dest` name `source`'s content without ever overwriting an existing
// `dest`. False when a hard link was made, true when it had to copy.
Result<bool> link_new(const fs::path& source, const fs::path& dest);

// clip.mp4, 2 -> clip-v2.mp4; notes, 3 -> notes-v3; archive.tar.gz, 2 -> archive.tar-v2.gz
fs::path versioned_sibling(const fs::path& path, int n);

// Removes a file that may be in use; when it cannot be removed now it is left
// for a later attempt and a warning is logged.
void remove_when_free(const fs::path& path);

// An output being produced: `temp` exists (empty) beside `dest` from creation
// and is removed when the value is dropped unpublished.
class StagedOutput {
 public:
  static Result<StagedOutput> create(const fs::path& dest);
  StagedOutput(StagedOutput&& other) noexcept;
  StagedOutput& operator=(StagedOutput&&) = delete;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput();

  const fs::path& temp() const { return temp_; }
  const fs::path& dest() const { return dest_; }

  // Publishes at `dest`, or, when `dest` may not be replaced (permission),
  // at the first free versioned sibling -v2 .. -v99. Returns where it went.
  Result<fs::path> publish_or_version() &&;

 private:
  StagedOutput(fs::path temp, fs::path dest) : temp_(std::move(temp)), dest_(std::move(dest)) {}
  fs::path temp_;
  fs::path dest_;
};

// Stages, writes and publishes in one call.
Result<fs::path> write_or_version(const fs::path& dest, std::string_view bytes);

}  // namespace tovra::durable_file
