// The working folder of a child process. Long folders are only a problem on
// systems with a path-length limit; there a short temporary folder is used.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace tovra::binaries {

class ChildCwd {
 public:
  ChildCwd(std::filesystem::path path, bool temporary) : path_(std::move(path)), temporary_(temporary) {}
  ChildCwd(ChildCwd&& o) noexcept : path_(std::move(o.path_)), temporary_(std::exchange(o.temporary_, false)) {}
  ChildCwd& operator=(ChildCwd&&) = delete;
  ChildCwd(const ChildCwd&) = delete;
  ChildCwd& operator=(const ChildCwd&) = delete;
  // A temporary folder is removed with its content; failures are ignored.
  ~ChildCwd();
  const std::filesystem::path& path() const { return path_; }
  bool temporary() const { return temporary_; }

 private:
  std::filesystem::path path_;
  bool temporary_;
};

bool cwd_fits(const std::filesystem::path& folder, bool limit_length);
Result<ChildCwd> child_cwd_on(const std::filesystem::path& folder, bool limit_length);

}  // namespace tovra::binaries
