// The application's event sink: every worker and the MCP server report to
// the user interface through it. It also carries one policy: after a plain
// render of a clip completes, it may start an AI cut review of that clip.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "error.hpp"
#include "events.hpp"

namespace tovra::state {

// Starts the AI cut review of a clip. Returns nothing to do when no agent is
// connected; a failure is reported to the interface as "cut-review://failed".
using CutReviewStarter = std::function<Result<void>(const std::string& project_id, const std::string& clip_id)>;
// Runs a task without the caller waiting for it.
using Spawner = std::function<void(std::function<void()>)>;
// Sees every event first (the test-chat observer keeps recent ones).
using EventObserver = std::function<void(std::string_view, const events::Payload&)>;

class ShellSink final : public events::Sink {
 public:
  // `ui` delivers events to the interface's windows.
  ShellSink(events::SharedSink ui, Spawner spawn, CutReviewStarter start_review, EventObserver observer = {});

  void emit(std::string_view name, const events::Payload& payload) override;

 private:
  events::SharedSink ui_;
  Spawner spawn_;
  CutReviewStarter start_review_;
  EventObserver observer_;
};

// The review instruction the AI job carries (Thai, for the agent and the user).
extern const char* const kCutReviewInstruction;

}  // namespace tovra::state
