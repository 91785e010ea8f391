#include "shell/event_hub.hpp"

#include <algorithm>

#include "json/write.hpp"

namespace tovra::shell {
namespace {

Message control(std::string_view type, uint64_t seq) {
  return std::make_shared<const std::string>(R"({"type":")" + std::string(type) + R"(","seq":)" +
                                             std::to_string(seq) + "}");
}

}  // namespace

void EventHub::publish(std::string_view name, const events::Payload& payload) {
  std::string event_name;
  json::append_quoted(event_name, name);
  std::lock_guard lock(mutex_);
  uint64_t seq = ++last_seq_;
  auto message = std::make_shared<const std::string>(R"({"type":"event","seq":)" + std::to_string(seq) +
                                                     R"(,"event":)" + event_name + R"(,"payload":)" + payload.text() + "}");
  kept_.emplace_back(seq, message);
  while (kept_.size() > keep_) kept_.pop_front();
  std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : subscribers_)
    if (auto subscriber = weak.lock()) subscriber->deliver(message);
}

void EventHub::subscribe(const std::shared_ptr<Subscriber>& subscriber, std::optional<uint64_t> since) {
  std::lock_guard lock(mutex_);
  if (!since) {
    subscriber->deliver(control("hello", last_seq_));
  } else if (*since > last_seq_) {
    // The page saw numbers from another launch: everything it holds is stale.
    subscriber->deliver(control("resync", last_seq_));
  } else {
    uint64_t first_kept = kept_.empty() ? last_seq_ + 1 : kept_.front().first;
    if (*since + 1 < first_kept) {
      subscriber->deliver(control("resync", last_seq_));
    } else {
      subscriber->deliver(control("hello", last_seq_ > *since ? *since : last_seq_));
      for (const auto& [seq, message] : kept_)
        if (seq > *since) subscriber->deliver(message);
    }
  }
  subscribers_.push_back(subscriber);
}

void EventHub::unsubscribe(const Subscriber* subscriber) {
  std::lock_guard lock(mutex_);
  std::erase_if(subscribers_, [&](const auto& weak) {
    auto s = weak.lock();
    return !s || s.get() == subscriber;
  });
}

void EventHub::unsubscribe_all() {
  std::lock_guard lock(mutex_);
  subscribers_.clear();
}

size_t EventHub::subscriber_count() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& weak : subscribers_)
    if (!weak.expired()) ++n;
  return n;
}

uint64_t EventHub::last_seq() const {
  std::lock_guard lock(mutex_);
  return last_seq_;
}

}  // namespace tovra::shell
