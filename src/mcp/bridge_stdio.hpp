// The reading loop of the stdio bridge, on any pair of descriptors, so that it
// can run inside a test as well as on the process's standard input and output.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "mcp/bridge.hpp"

namespace tovra::mcp::bridge {

// Writes each reply as one whole line under one lock; write errors are ignored.
class ReplyWriter {
 public:
  explicit ReplyWriter(int fd) : fd_(fd) {}
  void write(const nlohmann::json& reply);
  // From now on nothing more is written (the process is about to end).
  void hold();

 private:
  int fd_;
  std::mutex mutex_;
  bool held_ = false;
};

struct ServeOptions {
  int in_fd = 0;
  int out_fd = 1;
  std::shared_ptr<ReplyWriter> writer;  // empty: one on out_fd
  std::string agent = "unknown";
  std::filesystem::path data_dir;
  ForwardOptions forward;
  Note note;
  // How long calls still running may finish once the input has ended.
  std::chrono::milliseconds grace{3'000};
};

// Reads messages until the input ends, sets CLOSING, waits for running calls
// up to the grace, and returns.
void serve(const ServeOptions& options);

}  // namespace tovra::mcp::bridge
