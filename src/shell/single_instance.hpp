// One running app per data folder: the first launch holds a lock file (flock)
// in the data folder, listens on a Unix socket in its runtime folder and
// writes the socket's path into the lock file. A later launch on the same
// data folder finds the lock taken, whatever its own runtime folder, reads
// the socket's path there, asks the first one to show its window, and ends.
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
    bool first_answered = false;              // a second launch: the first one was asked and answered
  };

  // `lock_folder`: the data folder, which holds "instance.lock".
  // `socket_folder`: $XDG_RUNTIME_DIR/<app> or the data folder; created 0700.
  // `on_second_launch` runs on the instance's own thread for each request.
  static Result<Outcome> acquire(const std::filesystem::path& lock_folder, const std::filesystem::path& socket_folder,
                                 std::function<void()> on_second_launch);

  // $XDG_RUNTIME_DIR/app.tovra.desktop when XDG_RUNTIME_DIR is an absolute path, else `data_dir`.
  static std::filesystem::path default_folder(const std::filesystem::path& data_dir);

  // Where the instance on `lock_folder` listens inside `socket_folder`: one
  // runtime folder may serve launches on several data folders.
  static std::filesystem::path socket_path(const std::filesystem::path& lock_folder,
                                           const std::filesystem::path& socket_folder);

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
