#include "paid_ai/consent.hpp"

#include <gtest/gtest.h>

#include "paid_ai/consent_fixture.hpp"

namespace tovra::paid_ai {
namespace {

using test::ConsentDb;
using test::ok;

const std::optional<std::string> kNone;

Answer ans(std::string key, std::string answer, std::optional<std::string> payer,
           std::optional<std::string> chosen_payer = std::nullopt) {
  return Answer{.key = std::move(key),
                .answer = std::move(answer),
                .payer = std::move(payer),
                .user_said = "ok go",
                .files = 3,
                .quoted_price = "about 2 credits",
                .run_id = "run-1",
                .chosen_payer = std::move(chosen_payer)};
}

std::string decided(ConsentDb& db, const std::optional<std::string>& source, const std::optional<std::string>& project,
                    std::string_view payer) {
  auto d = db.with([&](db::Connection& c) { return decide(c, source, project, payer); });
  return d ? "allowed" : std::string(text(d.error()));
}

const std::string kAllowed = "allowed";
const std::string kNoAnswer(text(Off::NoAnswer));
const std::string kDeclined(text(Off::Declined));
const std::string kPayerChanged(text(Off::PayerChanged));

TEST(Decide, GeneralPayerSourceWithoutAnOutsideDriverNeedsNoAnswer) {
  ConsentDb db;
  db.set_source("credits");
  EXPECT_EQ(decided(db, "credits", "P", "credits"), kAllowed);  // no run at all
  db.driven_by("P", "chat-run", "in_app");
  EXPECT_EQ(decided(db, "credits", "P", "credits"), kAllowed);
  EXPECT_EQ(decided(db, "own_key", "P", "own_key"), kAllowed);
  EXPECT_EQ(decided(db, "credits", kNone, "credits"), kAllowed);
}

TEST(Decide, OutsideRunsAndOtherSourcesNeedAnAnswer) {
  ConsentDb db;
  db.driven_by("P", "outside-run", "on_request");
  EXPECT_EQ(decided(db, "credits", "P", "credits"), kNoAnswer);
  // An unset source without a project: no answer even when "*" exists.
  db.answer(ans("P", "always", "credits"));
  EXPECT_EQ(decided(db, kNone, kNone, "credits"), kNoAnswer);
  EXPECT_EQ(decided(db, "codex", kNone, "credits"), kNoAnswer);
}

TEST(Decide, TheRowOfTheProjectOrOfEveryProject) {
  ConsentDb db;
  db.answer(ans("Q", "always", "credits"));  // stored as "*"
  EXPECT_EQ(decided(db, kNone, "P", "credits"), kAllowed);
  EXPECT_EQ(decided(db, kNone, "P", "own_key"), kPayerChanged);
  EXPECT_EQ(decided(db, "claude", "P", "credits"), kAllowed);

  db.answer(ans("P", "no", std::nullopt));
  EXPECT_EQ(decided(db, kNone, "P", "credits"), kDeclined);
  EXPECT_EQ(decided(db, kNone, "R", "credits"), kAllowed);

  db.answer(ans("R", "allow_project", std::nullopt));  // a null payer matches no payer
  EXPECT_EQ(decided(db, kNone, "R", "credits"), kPayerChanged);
}

TEST(Decide, DriverRules) {
  struct Case {
    std::optional<std::string> policy;
    bool create_run;
    bool external;
  };
  const Case cases[] = {
      {"in_app", true, false},
      {"on_request", true, true},
      {"never", true, true},
      {std::nullopt, true, false},  // a run without a policy
      {"on_request", false, false},  // a grant whose run is gone
  };
  int n = 0;
  for (const auto& c : cases) {
    ConsentDb db;
    const std::string project = "P" + std::to_string(n++);
    db.driven_by(project, "old-run", "on_request", 1);
    db.driven_by(project, "run", c.policy, 2);
    if (!c.create_run) db.exec("DELETE FROM workflow_runs WHERE id='run'");
    EXPECT_EQ(db.with([&](db::Connection& conn) { return driver_is_external(conn, project); }), c.external)
        << c.policy.value_or("(none)");
    EXPECT_EQ(db.with([&](db::Connection& conn) { return last_driver(conn, project); }), "run");
  }
}

TEST(Decide, NoWorkflowRunsTableReadsAsNoOutsideDriver) {
  ConsentDb db;
  db.with([&](db::Connection& c) {
    ok(c.exec("INSERT INTO project_control_grants(project_id,owner_id,generation) VALUES('P','run-x',1)"));
  });
  EXPECT_TRUE(db.with([](db::Connection& c) { return !driver_is_external(c, "P"); }));
  EXPECT_EQ(decided(db, "credits", "P", "credits"), kAllowed);
}

TEST(Write, AlwaysMovesTheAnswerToEveryProjectAndALaterProjectAnswerWins) {
  ConsentDb db;
  db.answer(ans("P", "allow_project", "own_key"));
  db.answer(ans("P", "always", "credits"));
  EXPECT_FALSE(db.with([](db::Connection& c) { return row(c, "P"); }));
  auto every = db.with([](db::Connection& c) { return row(c, "*"); });
  ASSERT_TRUE(every);
  EXPECT_EQ(every->answer, "always");
  EXPECT_EQ(every->payer, "credits");

  db.answer(ans("P", "allow_project", "own_key"));
  EXPECT_EQ(decided(db, kNone, "P", "own_key"), kAllowed);
  EXPECT_EQ(decided(db, kNone, "P", "credits"), kPayerChanged);

  // Every column is replaced by the new answer.
  db.answer(Answer{.key = "P", .answer = "no", .user_said = "no thanks"});
  db.with([](db::Connection& c) {
    auto st = ok(c.prepare("SELECT payer,files,quoted_price,run_id,user_said FROM paid_ai_consent WHERE key='P'"));
    ASSERT_TRUE(ok(st.step()));
    EXPECT_TRUE(st.is_null(0) && st.is_null(1) && st.is_null(2) && st.is_null(3));
    EXPECT_EQ(st.text(4), "no thanks");
  });
}

TEST(Write, AFailedStoreRemovesNothing) {
  ConsentDb db;
  db.answer(ans("P", "allow_project", "credits"));
  // The table refuses an answer outside its three words.
  auto r = db.with([](db::Connection& c) { return write(c, ans("P", "maybe", "credits")); });
  EXPECT_FALSE(r.has_value());
  // An "always" whose row "*" cannot be stored leaves the project's own row.
  db.exec("CREATE TRIGGER refuse_every BEFORE INSERT ON paid_ai_consent WHEN NEW.key='*' "
          "BEGIN SELECT RAISE(ABORT,'refused'); END");
  r = db.with([](db::Connection& c) { return write(c, ans("P", "always", "credits")); });
  EXPECT_FALSE(r.has_value());
  auto kept = db.with([](db::Connection& c) { return row(c, "P"); });
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->answer, "allow_project");
}

TEST(MustAsk, AskOnceNoAnswerAndAgainAfterAPayerChange) {
  ConsentDb db;
  auto ask = [&](std::string_view project, std::string_view payer) {
    return db.with([&](db::Connection& c) { return must_ask(c, project, payer); });
  };
  EXPECT_EQ(ask("P", "credits"), Off::NoAnswer);
  db.answer(ans("P", "no", std::nullopt));
  EXPECT_EQ(ask("P", "credits"), std::nullopt);
  EXPECT_EQ(decided(db, kNone, "P", "credits"), kDeclined);
  db.answer(ans("P", "allow_project", "credits"));
  EXPECT_EQ(ask("P", "credits"), std::nullopt);
  EXPECT_EQ(ask("P", "own_key"), Off::PayerChanged);
}

TEST(ChosenFor, OnlyForOutsideRunsOrOtherSourcesAndNeverThroughANullProjectChoice) {
  ConsentDb db;
  auto chosen_payer = [&](const std::optional<std::string>& source, std::string_view project) {
    return db.with([&](db::Connection& c) { return chosen_for(c, source, project); });
  };
  db.answer(ans("X", "always", "own_key", "own_key"));
  db.answer(ans("P", "allow_project", "own_key"));  // no chosen payer of its own
  EXPECT_EQ(chosen_payer(kNone, "P"), std::nullopt);
  EXPECT_EQ(chosen_payer(kNone, "Q"), "own_key");  // no row: the row "*"

  db.answer(ans("R", "allow_project", "own_key", "own_key"));
  db.driven_by("R", "outside", "on_request");
  EXPECT_EQ(chosen_payer("credits", "R"), "own_key");
  db.driven_by("R", "chat", "in_app", 2);
  EXPECT_EQ(chosen_payer("credits", "R"), std::nullopt);
  EXPECT_EQ(chosen_payer(kNone, "R"), "own_key");
}

}  // namespace
}  // namespace tovra::paid_ai
