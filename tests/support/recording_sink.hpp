// An event sink for tests that keeps every event in order: the payload text
// exactly as sent, and its value read back by the strict reader.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "events.hpp"
#include "json/source.hpp"
#include "json/write.hpp"

namespace tovra::test {

// The payload's value; a text the strict reader refuses becomes a string that
// says so, which no test expects.
inline nlohmann::json payload_value(const events::Payload& payload) {
  auto value = json::parse(payload.text());
  if (!value) return "unreadable payload: " + value.error().text() + ": " + payload.text();
  return std::move(*value);
}

// A payload for tests that emit by hand: the value's compact text.
inline events::Payload payload(const nlohmann::json& value) { return events::Payload(json::compact(value)); }

class RecordingSink final : public events::Sink {
 public:
  void emit(std::string_view name, const events::Payload& payload) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(std::string(name), payload);
  }
  // The payloads exactly as sent.
  std::vector<std::pair<std::string, events::Payload>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (const auto& [n, p] : sent()) out.emplace_back(n, payload_value(p));
    return out;
  }
  std::vector<nlohmann::json> named(std::string_view name) const {
    std::vector<nlohmann::json> out;
    for (const auto& [n, p] : sent())
      if (n == name) out.push_back(payload_value(p));
    return out;
  }
  // The payload texts of the events with this name.
  std::vector<std::string> texts(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, p] : sent())
      if (n == name) out.push_back(p.text());
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, events::Payload>> sent_;
};

}  // namespace tovra::test
