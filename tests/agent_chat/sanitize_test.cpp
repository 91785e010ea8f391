#include "agent_chat/store/sanitize.hpp"

#include <gtest/gtest.h>

#include "agent_chat/provider/credits.hpp"
#include "support/result.hpp"

namespace tovra::agent_chat {
namespace {

using test::IsErr;
using test::ok;

TEST(ChatSanitize, SecretsAndInlineImagesInEveryStringAtAnyDepth) {
  json::Value v = {{"tok-key", "keys stay: tok"},
                   {"list", {"a tok b tok", 3, 2.5, true, nullptr, {{"deep", "xtokx"}}}},
                   {"img", "see data:image/png;base64,AAAA\"rest"},
                   {"plain", "data:text/plain,hello there"}};
  json::Value out = store::sanitize(v, {"", "tok"});
  EXPECT_EQ(out["tok-key"], "keys stay: [redacted]");  // keys unchanged, values cleaned
  EXPECT_TRUE(out.contains("tok-key"));
  EXPECT_EQ(out["list"][0], "a [redacted] b [redacted]");
  EXPECT_EQ(out["list"][1], 3);
  EXPECT_TRUE(out["list"][2].is_number_float());
  EXPECT_EQ(out["list"][5]["deep"], "x[redacted]x");
  EXPECT_EQ(out["img"], "see [image omitted]\"rest");
  EXPECT_EQ(out["plain"], "data:text/plain,hello there");
}

TEST(ChatSanitize, ImageRunsEndAtWhiteSpaceQuotesAndAngleBrackets) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"data:image/jpeg;base64,/9j/4AAQ next", "[image omitted] next"},
      {"<img src=data:image/png;base64,AA>", "<img src=[image omitted]>"},
      {"data:image/png;base64,AA<b>", "[image omitted]<b>"},
      {"a data:image/png;base64,AA\u00a0b", "a [image omitted]\u00a0b"},
      {"data:;base64,", "[image omitted]"},
      {"data:image/png,raw data:x;base64,y", "data:image/png,raw [image omitted]"},
      {"no images here", "no images here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(store::sanitize_text(c.in, {}), c.out) << c.in;
  // A secret that spans an image is masked first.
  EXPECT_EQ(store::sanitize_text("data:a;base64,SECRET", {"SECRET"}), "[image omitted]");
}

TEST(CreditsProvider, RecordFromTokenAndBase) {
  auto record = ok(provider::credits(std::string("tkn"), "https://svc.example//"));
  EXPECT_EQ(record["mode"], "credits");
  EXPECT_EQ(record["base_url"], "https://svc.example/api/ai");
  EXPECT_EQ(record["auth"]["token"], "tkn");
  EXPECT_THAT(provider::credits(std::nullopt, "https://svc.example"), IsErr("INVALID", "credits request unavailable"));
  EXPECT_THAT(provider::credits(std::string(" \n"), "https://svc.example"),
              IsErr("INVALID", "CREDITS_SIGNED_OUT: credits request unavailable"));
}

}  // namespace
}  // namespace tovra::agent_chat
