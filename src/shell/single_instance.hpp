// One running app per user: the first launch holds a lock file (flock) and
// listens on a Unix socket beside it; a later launch finds the lock taken,
// asks the first one over the socket to show its window, and ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "error.hpp"

namespace tovra::shell {

class SingleInstance {
 public:
  // Whether this process is the first one. When it is not, the first one has
  // been asked to show its window (or could not be reached, which is logged).
  struct Outcome {
    std::unique_ptr<SingleInstance> primary;  // empty in a second launch
  };

  // `folder`: $XDG_RUNTIME_DIR/<app> or the data folder; created 0700.
  // `on_second_launch` runs on the instance's own thread for each request.
  static Result<Outcome> acquire(const std::filesystem::path& folder, std::function<void()> on_second_launch);

  // $XDG_RUNTIME_DIR/app.tovra.desktop when XDG_RUNTIME_DIR is an absolute path, else `data_dir`.
  static std::filesystem::path default_folder(const std::filesystem::path& data_dir);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance() = default;
  void serve();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void()> on_second_launch_;
  std::thread thread_;
};

}  // namespace tovra::shell
