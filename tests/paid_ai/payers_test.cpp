#include "ai_provider/payers.hpp"

#include <gtest/gtest.h>

#include "paid_ai/payer_world.hpp"

namespace tovra::ai_provider {
namespace {

using test::PayerWorld;

std::string who(const std::optional<Endpoint>& e) {
  if (!e) return "none";
  return e->credits() ? "credits:" + e->credits()->token : "key:" + e->own_key()->key;
}

TEST(SttPayer, BaseRuleByWhatIsAvailable) {
  const Endpoint credits = Endpoint::Credits{"https://svc/api/ai", "tok"};
  struct Case {
    std::optional<std::string> source;
    bool credits;
    std::optional<std::string> key;
    const char* want;
  };
  const Case cases[] = {
      {std::nullopt, true, "k", "credits:tok"}, {std::nullopt, true, std::nullopt, "credits:tok"},
      {std::nullopt, false, " k ", "key:k"},    {std::nullopt, false, std::nullopt, "none"},
      {"claude", true, "k", "credits:tok"},     {"codex", false, "k", "key:k"},
      {"credits", true, "k", "credits:tok"},    {"credits", false, "k", "none"},
      {"own_key", true, "k", "key:k"},          {"own_key", true, std::nullopt, "none"},
      {"own_key", false, "   ", "none"},       {"openrouter", true, "k", "key:k"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(who(stt_payer(c.source, c.credits ? std::optional(credits) : std::nullopt, c.key)), c.want)
        << c.source.value_or("(none)") << " " << c.credits << " " << c.key.value_or("(none)");
  }
}

TEST(CurrentDecisions, FollowsTheSettingTheTokenAndTheKeySlot) {
  PayerWorld w;
  w.sign_in("acct-token");
  w.keys["openrouter-api-key"] = "sk-or-1\n";
  EXPECT_EQ(who(current_decisions(w.inst())), "credits:acct-token");
  auto e = credits_endpoint(w.inst());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->credits()->base_url, "https://svc.example/api/ai");
  w.sign_out();
  EXPECT_EQ(who(current_decisions(w.inst())), "key:sk-or-1");
  w.keys.clear();
  EXPECT_EQ(who(current_decisions(w.inst())), "none");

  w.set_source("credits");
  w.keys["openrouter-api-key"] = "sk-or-1";
  EXPECT_EQ(who(current_stt(w.inst())), "none");  // the key is not used
  w.set_source("own_key");
  w.keys["openrouter-api-key"] = "   ";
  EXPECT_EQ(who(current_decisions(w.inst())), "none");
  w.set_source("codex");
  w.sign_in("t2");
  EXPECT_EQ(who(current_decisions(w.inst())), "credits:t2");
}

TEST(CurrentDecisions, NothingWhenTheSettingCannotBeReadOrNothingIsInstalled) {
  PayerWorld w;
  w.sign_in("acct-token");
  w.exec("DELETE FROM app_settings");
  EXPECT_FALSE(selected_source(w.inst()).has_value());
  EXPECT_EQ(who(current_decisions(w.inst())), "none");
  EXPECT_FALSE(credits_selected(w.inst()));

  EXPECT_EQ(selected_source(nullptr).value_or("x"), std::nullopt);
  EXPECT_EQ(who(credits_endpoint(nullptr)), "none");
}

TEST(ChoosePayer, AChosenPayerIsNeverReplacedByTheOther) {
  PayerWorld w;
  w.keys["openrouter-api-key"] = "sk-or-1";
  EXPECT_EQ(who(choose_payer(w.inst(), "credits")), "none");
  EXPECT_EQ(who(choose_payer(w.inst(), "openrouter")), "key:sk-or-1");  // not a payer name: the usual rule
  w.sign_in("tok");
  w.keys.clear();
  EXPECT_EQ(who(choose_payer(w.inst(), "own_key")), "none");
  EXPECT_EQ(who(choose_payer(w.inst(), std::nullopt)), "credits:tok");
  EXPECT_EQ(who(chat_payer(w.inst(), true)), "credits:tok");
  EXPECT_EQ(who(chat_payer(w.inst(), false)), "none");
}

TEST(VoiceOver, VoiceKeyAndNobodyCanPayTexts) {
  PayerWorld w;
  w.keys["google-api-key"] = " g-key ";
  const tts::VoiceOverConfig google{"google"};
  w.set_source("own_key");
  EXPECT_EQ(who(current_tts(w.inst(), google)), "key:g-key");
  EXPECT_EQ(who(project_tts(w.inst(), "credits", google)), "none");
  w.keys.clear();
  EXPECT_EQ(who(project_tts(w.inst(), "own_key", google)), "none");

  EXPECT_EQ(tts_no_payer(w.inst()).text(), "TTS_NO_KEY · ยังไม่ได้ใส่คีย์เสียงพากย์ ใส่คีย์ที่ขั้นตอนเสียงหรือหน้าตั้งค่าก่อน");
  for (const char* source : {"claude", "codex"}) {
    w.set_source(source);
    EXPECT_TRUE(tts_no_payer(w.inst()).text().starts_with("TTS_NO_KEY: nobody can pay for the voice-over"));
  }
  w.set_source(std::nullopt);
  auto agent = tts_no_payer(w.inst());
  EXPECT_EQ(agent.kind(), AppError::Kind::Invalid);
  EXPECT_TRUE(agent.text().ends_with(
      "then call generate_voiceover again. Everything else (cuts, graphics, subtitles, render without the voice) "
      "does not need it."));
  w.exec("DELETE FROM app_settings");
  EXPECT_TRUE(tts_no_payer(w.inst()).text().starts_with("TTS_NO_KEY: nobody can pay"));
}

}  // namespace
}  // namespace tovra::ai_provider

namespace tovra::ai_provider {
namespace {

TEST(Record, HandsTheChargeToTheInstalledAccountOnlyWithBilling) {
  test::PayerWorld w;
  w.sign_in("tok");
  std::vector<credits::Charge> seen;
  w.inst()->credits->on_charge([&](credits::Charge c) { seen.push_back(std::move(c)); });

  record(w.inst(), "stt", "P", Billing{"1200", "-5", "L1", false});
  record(w.inst(), "stt", "P", std::nullopt);
  record(nullptr, "stt", "P", Billing{"1", std::nullopt, std::nullopt, false});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "stt");
  EXPECT_EQ(seen[0].project, "P");
  EXPECT_EQ(seen[0].billing.ledger_id, "L1");

  // The balance the account noted reads back as a signed number, with no request made.
  w.inst()->credits->note_balance("-2500");
  EXPECT_EQ(credits_balance_micro(w.inst()), -2500);
  EXPECT_EQ(credits_balance_micro(nullptr), std::nullopt);
  auto server = tovra_server(w.inst());
  ASSERT_TRUE(server);
  EXPECT_EQ(server->first, "https://svc.example");
  EXPECT_EQ(server->second, "tok");
  w.sign_out();
  EXPECT_EQ(tovra_server(w.inst()), std::nullopt);
}

}  // namespace
}  // namespace tovra::ai_provider
