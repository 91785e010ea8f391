// The live progress of a long analysis (or voice-over recording) operation: the
// runner's step, how many sources are done and which comes next, written into
// the running operation's output together with a fresh sign of life.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// What the analysis runner reports before each selected source.
struct SourceProgress {
  std::optional<std::string_view> current;
  uint64_t done = 0;
  uint64_t total = 0;
};

class AnalysisProgress {
 public:
  static constexpr const char* kNext =
      "Analysis is still running: poll get_operation(operation_id, wait_ms=10000).";

  // Writes nothing until the first change; an empty id never writes.
  AnalysisProgress(db::SharedControl control, std::string operation_id);

  void set_next(const char* message) { next_ = message; }
  // Records the runner's step text (its first 160 characters).
  void step(std::string_view text);
  void source(const SourceProgress& p);

 private:
  void write_if_changed(const json::Value& before);

  db::SharedControl control_;
  std::string operation_id_;
  const char* next_ = kNext;
  int64_t started_at_ms_;
  std::mutex mu_;
  json::Value progress_;
};

}  // namespace tovra::mcp::workflow
