// The shell's side of the application's event sink: hands each event to the
// event stream of the connected pages. It only enqueues, so it may be called
// from any thread, with any lock held, and never reports a failure.
#pragma once

#include <memory>

#include "events.hpp"
#include "shell/event_hub.hpp"

namespace tovra::shell {

class EventEmitter final : public events::Sink {
 public:
  explicit EventEmitter(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}
  void emit(std::string_view name, const events::Payload& payload) override {
    try {
      hub_->publish(name, payload);
    } catch (...) {
      // A sink never reports to its caller.
    }
  }

 private:
  std::shared_ptr<EventHub> hub_;
};

}  // namespace tovra::shell
