// Orders every event for the front-end and fans it out to the connected pages.
// Each event gets the next sequence number; the most recent ones are kept so a
// page that reconnects gets what it missed, or is told to resync when too much
// was missed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events.hpp"

namespace tovra::shell {

using Message = std::shared_ptr<const std::string>;

// A connected page. `deliver` must only enqueue: it is called with the hub's
// lock held, from whatever thread emitted the event.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual void deliver(Message message) = 0;
};

class EventHub {
 public:
  explicit EventHub(size_t keep = 2048) : keep_(keep) {}

  // {"type":"event","seq":N,"event":name,"payload":...}. Never throws.
  void publish(std::string_view name, const events::Payload& payload);

  // Adds a page. With `since` (the last sequence number the page saw) the kept
  // events after it are delivered first; if some of them are no longer kept the
  // page gets {"type":"resync","seq":N} instead, so it reloads its state. A new
  // page (no `since`) gets {"type":"hello","seq":N}.
  void subscribe(const std::shared_ptr<Subscriber>& subscriber, std::optional<uint64_t> since);
  void unsubscribe(const Subscriber* subscriber);
  // Drops every page. The endpoint calls it when it stops, while its
  // io_context still exists, so no publishing thread can be left holding the
  // last reference to a page whose strand belongs to a destroyed context.
  void unsubscribe_all();

  size_t subscriber_count() const;
  uint64_t last_seq() const;

 private:
  mutable std::mutex mutex_;
  size_t keep_;
  uint64_t last_seq_ = 0;
  std::deque<std::pair<uint64_t, Message>> kept_;
  std::vector<std::weak_ptr<Subscriber>> subscribers_;
};

}  // namespace tovra::shell
