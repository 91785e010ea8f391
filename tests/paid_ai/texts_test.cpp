#include "paid_ai/texts.hpp"

#include <gtest/gtest.h>

#include "json/write.hpp"
#include "support/result.hpp"

namespace tovra::paid_ai {
namespace {

using test::IsErr;

constexpr std::string_view kSite = "https://tovra.example";

TEST(NotMeasured, MembersInOrderAndAReplyThatIsNoError) {
  auto v = not_measured(Off::Declined);
  EXPECT_EQ(json::compact(v),
            "{\"how\":\"To enable it the user changes their answer (update_project_setup paid_ai + user_said, after "
            "they say so). Otherwise look with get_render_frames.\",\"measured\":false,\"reason\":\"not measured: "
            "paid AI off (user said no; do not ask again)\"}");
  auto reply = not_measured_reply(Off::Declined);
  EXPECT_EQ(reply["isError"], false);
  EXPECT_EQ(reply["content"][0]["type"], "text");
  const std::string text = reply["content"][0]["text"];
  EXPECT_TRUE(text.starts_with("{\"how\":\"To enable it"));
  EXPECT_EQ(text, json::compact(v));
  EXPECT_EQ(reply["structuredContent"], v);
  EXPECT_EQ(json::compact(reply).substr(0, 12), "{\"content\":[");
}

TEST(RanOut, FirstCodeInTheListWins) {
  auto e = ran_out("DAILY_CAP_REACHED then CREDITS_EXHAUSTED", kSite);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->text().starts_with("PAID_AI_RAN_OUT: CREDITS_EXHAUSTED: Tovra credits could not pay;"));
  EXPECT_TRUE(e->text().ends_with("user pastes it in Tovra's Settings. Then call again."));
  EXPECT_NE(e->text().find("top up Tovra credits (https://tovra.example); or"), std::string::npos);
  EXPECT_NE(e->text().find("or paid_ai:\"no\" to go local"), std::string::npos);
  EXPECT_FALSE(ran_out("HTTP 500", kSite));
}

TEST(ChosenGone, NamesThePayerTheUserChose) {
  EXPECT_TRUE(chosen_gone("credits", kSite).text().starts_with(
      "PAID_AI_RAN_OUT: the user chose Tovra credits to pay for this project and it cannot pay now; nothing was "
      "paid and no other payer was used. Do not move"));
  EXPECT_TRUE(chosen_gone("own_key", kSite).text().starts_with("PAID_AI_RAN_OUT: the user chose their OpenRouter key"));
  EXPECT_EQ(chosen_gone("own_key", kSite).kind(), AppError::Kind::Invalid);
  auto a = analysis_ran_out("credits ran out", kSite);
  EXPECT_TRUE(a.text().starts_with("PAID_AI_RAN_OUT: credits ran out. Finished files and paid windows are kept"));
  EXPECT_TRUE(a.text().ends_with(" Then retry_operation."));
}

TEST(ChosenPaidNote, ByPayer) {
  EXPECT_EQ(chosen_paid_note(std::nullopt), std::nullopt);
  EXPECT_EQ(chosen_paid_note("credits"), "Paid with Tovra credits, the payer the user chose for this project.");
  EXPECT_EQ(chosen_paid_note("openrouter"), "Paid with the user's OpenRouter key, the payer they chose for this project.");
}

}  // namespace
}  // namespace tovra::paid_ai
