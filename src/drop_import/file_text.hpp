// Small file-system helpers of the drop import: how paths and OS errors become
// the texts users and agents see, and the name pieces that numbered names use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovra::drop_import {

// Every loop that looks for a free name gives up after this many candidates,
// so a folder crowded by another program cannot keep a drop busy forever.
inline constexpr int kMaxNameAttempts = 10'000;

// A path's bytes as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy(const std::filesystem::path& p);

// The last component of a path, ignoring trailing "/" and "/."; nothing for a
// root, an empty path or a name of "..".
std::optional<std::filesystem::path> file_name(const std::filesystem::path& p);

// File stem and extension as in "clip.final.mov" -> ("clip.final", "mov"); a
// name that starts with its only dot (".env") is all stem with no extension.
struct StemExt {
  std::string stem;
  std::optional<std::string> extension;
};
StemExt split_stem(const std::string& name);

// An OS error as shown to the user: its message and " (os error <code>)".
std::string os_error_text(int err);

// Whether anything at all stands at `p` (a dangling link counts).
bool something_at(const std::filesystem::path& p);

}  // namespace tovra::drop_import
