// How workers report to the user interface: a named event with a JSON payload.
// Implementations never let a failure reach the caller and only enqueue, so
// emitting while holding a database lock cannot block on the front-end.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovra::queue {

// Payloads are ordered objects so a record's keys reach the interface in the
// order its event defines; a plain (byte-ordered) JSON value converts implicitly.
using Payload = nlohmann::ordered_json;

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const Payload& payload) = 0;
};

using SharedSink = std::shared_ptr<EventSink>;

// Drops every event; for modes that have no user interface.
class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const Payload&) override {}
};

}  // namespace tovra::queue
