#include "paid_ai/per_project.hpp"

#include <gtest/gtest.h>

#include "ai_provider/scope.hpp"
#include "paid_ai/payer_world.hpp"

namespace tovra::ai_provider {
namespace {

namespace fs = std::filesystem;
using paid_ai::Off;
using test::PayerWorld;

std::string who(const std::optional<Endpoint>& e) {
  if (!e) return "none";
  return e->credits() ? "credits" : "key:" + e->own_key()->key;
}

std::string outcome(const std::expected<Endpoint, decisions::DecisionFail>& r) {
  if (r) return who(*r);
  if (std::holds_alternative<decisions::DecisionFail::NoPayer>(r.error().v)) return "no payer";
  return "off: " + std::string(paid_ai::text(std::get<decisions::DecisionFail::PaidAiOff>(r.error().v).reason));
}

const std::string kNoAnswer = "off: " + std::string(paid_ai::text(Off::NoAnswer));

TEST(PerProject, CreditsSourceWithTheInAppChatRunsWithoutAsking) {
  PayerWorld w;
  w.set_source("credits");
  w.sign_in("tok");
  const fs::path folder = w.footage("P");
  w.driven_by("P", "chat", "in_app");
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), "P", std::nullopt)), "credits");
  EXPECT_EQ(who(auto_stt(w.inst(), folder / "clip.mp4")), "credits");
  EXPECT_TRUE(paid_ai::open_now(w.inst(), std::nullopt, folder));
}

TEST(PerProject, CreditsSourceWithAnOutsideRunNeedsAnAnswer) {
  PayerWorld w;
  w.set_source("credits");
  w.sign_in("tok");
  const fs::path folder = w.footage("P");
  w.driven_by("P", "outside", "on_request");
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), std::nullopt, folder)), kNoAnswer);
  EXPECT_EQ(who(auto_stt(w.inst(), folder / "clip.mp4")), "none");
  EXPECT_FALSE(paid_ai::open_now(w.inst(), "P", std::nullopt));
}

TEST(PerProject, TheChosenPayerOfAnOutsideRunAndNoOther) {
  PayerWorld w;
  w.sign_in("tok");
  w.keys["openrouter-api-key"] = "sk-or-1";
  const fs::path folder = w.footage("P");
  w.driven_by("P", "outside", "on_request");
  w.answer({.key = "P", .answer = "allow_project", .payer = "own_key", .user_said = "use my key",
            .chosen_payer = "own_key"});
  EXPECT_EQ(chosen_for_project(w.inst(), "P", std::nullopt), "own_key");
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), "P", std::nullopt)), "key:sk-or-1");
  // The project comes from the thread's scope or from the path as well.
  EXPECT_EQ(with_project("P", [&] { return who(auto_stt(w.inst(), "/nowhere")); }), "key:sk-or-1");
  EXPECT_EQ(who(auto_stt(w.inst(), folder / "clip.mp4")), "key:sk-or-1");

  w.keys.clear();
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), "P", std::nullopt)), "no payer");
  EXPECT_EQ(who(auto_stt(w.inst(), folder / "clip.mp4")), "none");
}

TEST(PerProject, TheInAppChatUnderAGeneralSourceIgnoresTheChosenPayer) {
  PayerWorld w;
  w.sign_in("tok");
  w.keys["openrouter-api-key"] = "sk-or-1";
  w.footage("P");
  w.set_source("credits");
  w.driven_by("P", "chat", "in_app");
  w.answer({.key = "P", .answer = "allow_project", .payer = "own_key", .user_said = "use my key",
            .chosen_payer = "own_key"});
  EXPECT_EQ(chosen_for_project(w.inst(), "P", std::nullopt), std::nullopt);
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), "P", std::nullopt)), "credits");
}

TEST(PerProject, ConsentRefusedOrChangedPayer) {
  PayerWorld w;
  w.sign_in("tok");
  w.footage("P");
  w.answer({.key = "P", .answer = "no", .user_said = "no"});
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), "P", std::nullopt)),
            "off: " + std::string(paid_ai::text(Off::Declined)));
  w.answer({.key = "P", .answer = "allow_project", .payer = "own_key", .user_said = "key"});
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), "P", std::nullopt)),
            "off: " + std::string(paid_ai::text(Off::PayerChanged)));
  // Source unset and no project known: no answer, even with a row "*".
  w.answer({.key = "Q", .answer = "always", .payer = "credits", .user_said = "always"});
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), std::nullopt, w.dir.path() / "elsewhere")), kNoAnswer);
  EXPECT_EQ(outcome(auto_decisions_at(w.inst(), "R", std::nullopt)), "credits");
}

TEST(PerProject, NothingInstalled) {
  const Endpoint credits = Endpoint::Credits{"https://svc/api/ai", "tok"};
  EXPECT_EQ(paid_ai::auto_decide(nullptr, "P", std::nullopt, credits), std::unexpected(Off::NoAnswer));
  EXPECT_EQ(outcome(auto_decisions_at(nullptr, "P", std::nullopt)), "no payer");
  EXPECT_EQ(chosen_for_project(nullptr, "P", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tovra::ai_provider
