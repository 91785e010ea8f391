#include "shell/event_hub.hpp"

#include <gtest/gtest.h>

#include "../support/recording_sink.hpp"

namespace tovra::shell {
namespace {

struct Page final : Subscriber {
  std::vector<nlohmann::json> got;
  void deliver(Message m) override { got.push_back(nlohmann::json::parse(*m)); }
};

TEST(EventHub, ReplaysWhatAReconnectingPageMissedOrAsksItToResync) {
  EventHub hub(3);
  for (int i = 1; i <= 5; ++i) hub.publish("e", test::payload(i));  // keeps 3, 4, 5

  struct Case {
    std::optional<uint64_t> since;
    std::string first_type;
    std::vector<int> replayed;
  } cases[] = {
      {std::nullopt, "hello", {}},
      {5, "hello", {}},
      {3, "hello", {4, 5}},
      {2, "hello", {3, 4, 5}},
      {1, "resync", {}},    // event 2 is gone
      {0, "resync", {}},
      {99, "resync", {}},   // numbers of another launch
  };
  for (const auto& c : cases) {
    auto page = std::make_shared<Page>();
    hub.subscribe(page, c.since);
    ASSERT_FALSE(page->got.empty());
    EXPECT_EQ(page->got[0]["type"], c.first_type) << c.since.value_or(12345);
    std::vector<int> replayed;
    for (size_t i = 1; i < page->got.size(); ++i) replayed.push_back(page->got[i]["payload"].get<int>());
    EXPECT_EQ(replayed, c.replayed) << c.since.value_or(12345);
    hub.unsubscribe(page.get());
  }
  EXPECT_EQ(hub.subscriber_count(), 0u);
}

TEST(EventHub, GoneSubscribersAreDroppedAndNamesAreEscaped) {
  EventHub hub;
  auto page = std::make_shared<Page>();
  hub.subscribe(page, std::nullopt);
  {
    auto gone = std::make_shared<Page>();
    hub.subscribe(gone, std::nullopt);
  }
  hub.publish("quote\"name", test::payload({{"k", "v"}}));
  EXPECT_EQ(hub.subscriber_count(), 1u);
  ASSERT_EQ(page->got.size(), 2u);
  EXPECT_EQ(page->got[1]["event"], "quote\"name");
  EXPECT_EQ(page->got[1]["payload"]["k"], "v");
}

}  // namespace
}  // namespace tovra::shell
