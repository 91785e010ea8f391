#include "mcp/bug_report/redact.hpp"

#include <gtest/gtest.h>

namespace tovra::mcp::bug_report {
namespace {

std::string run(size_t n, char c = 'a') { return std::string(n, c); }

TEST(BugReportRedact, FormRules) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"nothing to see, key = short", "nothing to see, key = short"},
      {"Authorization: Bearer " + run(30, 'Z'), "Authorization: Bearer [redacted]"},
      {"Authorization: Bearer abc", "Authorization: Bearer abc"},
      {"authorization: bearer " + run(8), "authorization: bearer [redacted]"},
      {"token=" + run(15), "token=" + run(15)},
      {"token=" + run(16), "token=[redacted]"},
      {"token=" + run(20) + ".tail", "token=[redacted].tail"},
      {"key=" + run(19), "key=" + run(19)},
      {"key=" + run(20), "key=[redacted]"},
      {"api_key=" + run(8), "api_key=[redacted]"},
      {"TOVRA-abcd", "TOVRA-[redacted]"},
      {"TOVRA-abc", "TOVRA-abc"},
      {"tovra_adm_" + run(8), "tovra_adm_[redacted]"},
      {"sk-or-v1-" + run(8), "sk-or-v1-[redacted]"},
      {"sk-ant-" + run(8, 'x'), "sk-ant-[redacted]"},
      {"sk-proj-" + run(8, '1'), "sk-proj-[redacted]"},
      {"sk-" + run(19), "sk-" + run(19)},
      {"sk-" + run(20), "sk-[redacted]"},
      {"AIza" + run(20, 'Q'), "AIza[redacted]"},
      {"AIza" + run(19, 'Q'), "AIza" + run(19, 'Q')},
      {"{\"k\":\"token=" + run(16) + "\"}", "{\"k\":\"token=[redacted]\"}"},
      {"token=" + run(16) + " token=" + run(16), "token=[redacted] token=[redacted]"},
      {"key=", "key="},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in, {}), c.out) << c.in;
}

TEST(BugReportRedact, KnownSecretsBeforeFormRules) {
  EXPECT_EQ(redact("a 1234567 b", {"1234567"}), "a 1234567 b");  // 7 characters: by form only
  EXPECT_EQ(redact("x12345678y and 12345678", {"12345678"}), "x[redacted]y and [redacted]");
  EXPECT_EQ(redact("xx", {"", "short"}), "xx");
  // Masked once by value; the form rule then sees no run behind its prefix.
  const std::string key = "sk-or-v1-" + run(40, 'k');
  EXPECT_EQ(redact("key: " + key, {key}), "key: [redacted]");
  // Later entries are searched in the already masked text.
  EXPECT_EQ(redact("abcdefghij", {"abcdefgh", "[redacted]ij"}), "[redacted]");
  // Eight characters, not bytes.
  EXPECT_EQ(redact("xกขคงจฉชซy", {"กขคงจฉชซ"}), "x[redacted]y");
}

}  // namespace
}  // namespace tovra::mcp::bug_report
