// An event sink for tests that keeps every event in order.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "queue/event_sink.hpp"

namespace tovra::test {

class RecordingSink final : public queue::EventSink {
 public:
  void emit(std::string_view name, const queue::Payload& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), nlohmann::json(payload));
    ordered_.emplace_back(std::string(name), payload);
  }
  // The payloads exactly as sent, keys in their sent order.
  std::vector<std::pair<std::string, queue::Payload>> ordered_events() const {
    std::lock_guard lock(mutex_);
    return ordered_;
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<nlohmann::json> named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::vector<std::pair<std::string, queue::Payload>> ordered_;
};

}  // namespace tovra::test
