// How the back-end reports to the user interface: a named event with a JSON
// payload. Every event name the back-end sends is listed here, once.
// Sinks never let a failure reach the caller and only enqueue, so emitting
// while holding a database lock cannot block on the front-end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tovra::events {

// ---- names ----

// A project's stored state moved on: {projectId, revision}.
inline constexpr std::string_view kProjectChanged = "project://changed";
// Starting the AI cut review after a render failed: {projectId, clipId, message}.
inline constexpr std::string_view kCutReviewFailed = "cut-review://failed";
// The render queue's job events.
inline constexpr std::string_view kRenderQueueChanged = "render://queue-changed";
inline constexpr std::string_view kRenderProgress = "render://progress";
inline constexpr std::string_view kRenderCompleted = "render://completed";
inline constexpr std::string_view kRenderFailed = "render://failed";
inline constexpr std::string_view kRenderCanceled = "render://canceled";
// The update step's state record, after every change.
inline constexpr std::string_view kAppUpdateState = "app-update://state";
// A playback proxy was made: {folder, key, path}.
inline constexpr std::string_view kPlaybackProxyReady = "playback-proxy://ready";
// Progress of copying dropped files into the footage folder.
inline constexpr std::string_view kDropCopy = "tovra://drop-copy";
// The handshake before an AI takes a project from the user.
inline constexpr std::string_view kProjectControlPrepare = "project-control://prepare";
inline constexpr std::string_view kProjectControlPrepared = "project-control://prepared";
// Workflow runs changed: the workflow snapshot {runs, activity, controls}.
inline constexpr std::string_view kWorkflowChanged = "workflow://changed";
// A chat's ownership of a project changed: one ownership event of the chat store.
inline constexpr std::string_view kAgentChatEvent = "agent-chat://event";
// An AI job changed state outside its worker: {jobId, state}.
inline constexpr std::string_view kAiJobChanged = "ai://job-changed";

// ---- payload ----

// One event's payload: a single JSON value as compact text, written by the
// payload record's own writer (src/json), so its keys arrive in the order the
// record defines. Sinks pass the text on as it is.
class Payload {
 public:
  Payload() = default;  // null
  explicit Payload(std::string compact_json) : text_(std::move(compact_json)) {
    if (text_.empty()) text_ = "null";
  }

  const std::string& text() const { return text_; }
  friend bool operator==(const Payload&, const Payload&) = default;

 private:
  std::string text_ = "null";
};

// The "project://changed" payload, which several modules send:
// {"projectId":…,"revision":…}.
Payload project_changed(std::string_view project_id, std::int64_t revision);

// ---- sinks ----

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void emit(std::string_view name, const Payload& payload) = 0;
};

using SharedSink = std::shared_ptr<Sink>;

// Drops every event; for modes that have no user interface.
class NullSink final : public Sink {
 public:
  void emit(std::string_view, const Payload&) override {}
};

}  // namespace tovra::events
